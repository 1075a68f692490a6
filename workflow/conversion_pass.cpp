// The one reading of a text that converts it by the tables: each character's output copied,
// each word's found and written.
#include <algorithm>
#include <array>
#include <cstring>

#include "text/gbk_best_fit.h"
#include "text/gbk_characters.h"
#include "text/utf8_decoding.h"
#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"
#include "workflow/conversion_writer.h"

namespace zanbo {
namespace {

// How the text is read a character at a time: read gives the kind and length of the character
// at p (end is the text's end), false where the bytes form none.
struct Utf8Reading {
    static constexpr bool kReadsGbk = false;
    const std::uint32_t* characters;

    bool read(const char* p, const char* end, std::uint32_t& kind, std::size_t& length) const {
        const char32_t codePoint =
            wellFormedCodePointAt(std::string_view(p, static_cast<std::size_t>(end - p)), length);
        // Rarer characters always take the long way.
        kind =
            codePoint < kDirectCodePoints ? characters[codePoint] : kStartsWord | kWithNeighbours;
        return true;
    }
    bool mayBeginWord(const char*, std::size_t, const char*, std::uint32_t kind) const {
        return (kind & kStartsWord) != 0;
    }
    PrefixTable::Match longest(const PrefixTable& table, std::string_view text) const {
        return table.longest(text);
    }
    std::string utf8Of(std::string_view text) const { return std::string(text); }
};

struct GbkReading {
    static constexpr bool kReadsGbk = true;
    const std::uint32_t* characters;
    const std::uint32_t* pairs;
    const PlainCharacter* plain;
    const std::uint64_t* wordPairs;

    bool read(const char* p, const char* end, std::uint32_t& kind, std::size_t& length) const {
        const auto lead = static_cast<unsigned char>(p[0]);
        if (lead < 0x80) {
            kind = characters[lead];
            length = 1;
            return true;
        }
        if (end - p < 2) return false;
        kind = pairs[lead << 8 | static_cast<unsigned char>(p[1])];
        length = 2;
        return kind != kNotGbk;
    }
    // Whether a word may begin with the character of this kind and length at p.
    bool mayBeginWord(const char* p, std::size_t length, const char* end,
                      std::uint32_t kind) const {
        if ((kind & kIsWord) != 0) return true;
        return (kind & kStartsWord) != 0 &&
               pairMayBeginWord(wordPairs, plainAt(p, end), plainAt(p + length, end)) != 0;
    }
    // The entry of the character at p, near the end too; past it, that of a NUL, which begins
    // no word.
    PlainCharacter plainAt(const char* p, const char* end) const {
        char bytes[2] = {};
        std::memcpy(bytes, p, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 2)));
        return plain[gbkPairCode(bytes)];
    }
    PrefixTable::Match longest(const PrefixTable& table, std::string_view text) const {
        return table.longestInGbk(text);
    }
    // Of a stretch whose characters were each read: every one is GBK.
    std::string utf8Of(std::string_view text) const {
        const std::array<char32_t, 0x10000>& codePoints = gbkPairCodePoints();
        std::string utf8;
        utf8.reserve(text.size() * 3 / 2);
        for (std::size_t at = 0; at < text.size();) {
            const auto lead = static_cast<unsigned char>(text[at]);
            if (lead < 0x80) {
                utf8 += static_cast<char>(lead);
                ++at;
                continue;
            }
            appendUtf8(utf8, codePoints[lead << 8 | static_cast<unsigned char>(text[at + 1])]);
            at += 2;
        }
        return utf8;
    }
};

}  // namespace

// Characters outside words are written as they are read, but for a stretch of them that holds
// one whose neighbours decide: that stretch is written again, converted the long way.
template <typename Reading>
bool ConversionTables::pass(std::string_view text, const Reading& reading, Writer& writer) const {
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    const char* stretchStart = p;
    Writer::Mark stretchMark = writer.mark();
    bool stretchTakesLongWay = false;
    const auto endStretch = [&] {
        if (!stretchTakesLongWay) return;
        writer.backTo(stretchMark);
        const auto stretch =
            std::string_view(stretchStart, static_cast<std::size_t>(p - stretchStart));
        writer.addChained(chainOfStretch(reading.utf8Of(stretch)));
    };
    // The longest word at p, written; false when none begins there.
    const auto tookWord = [&] {
        const auto rest = std::string_view(p, static_cast<std::size_t>(end - p));
        for (std::size_t table = 0; table < segmentation_.size(); ++table) {
            const PrefixTable::Match word = reading.longest(*segmentation_[table], rest);
            if (word.length == 0) continue;
            endStretch();
            writer.add(outputs_[words_[table][word.index]]);
            p += word.length;
            stretchStart = p;
            stretchMark = writer.mark();
            stretchTakesLongWay = false;
            return true;
        }
        return false;
    };
    while (p < end) {
        if constexpr (Reading::kReadsGbk) {
            // A word it writes ends the stretch, so it may not write one while the stretch is
            // still to be written the long way.
            const PlainRun run = copyPlain(p, end, reading.plain, writer, !stretchTakesLongWay);
            p = run.end;
            if (run.afterLastWord != nullptr) {
                stretchStart = run.afterLastWord;
                stretchMark = run.markAfterLastWord;
            }
            if (p == end) break;
        }
        std::uint32_t kind = 0;
        std::size_t length = 0;
        if (!reading.read(p, end, kind, length)) return false;
        if (reading.mayBeginWord(p, length, end, kind) && tookWord()) {
            continue;
        }
        kind &= ~kWordBits;
        if (kind == kWithNeighbours) {
            stretchTakesLongWay = true;
            kind = kAsItIs;
        }
        writer.character(p, length, end, kind);
        p += length;
    }
    endStretch();
    return true;
}

std::string ConversionTables::convert(std::string_view utf8) const {
    Writer writer(*this, TextEncoding::Utf8, utf8.size());
    pass(utf8, Utf8Reading{characters_.data()}, writer);
    return std::move(writer).finish().text;
}

std::optional<ConvertedText> ConversionTables::convertGbk(std::string_view gbk,
                                                          TextEncoding encoding) const {
    Writer writer(*this, encoding, gbk.size());
    const bool gbkOutput = encoding == TextEncoding::Gbk;
    const GbkReading reading{.characters = characters_.data(),
                             .pairs = gbkOutput ? gbkPairsToGbk_.data() : gbkPairsToUtf8_.data(),
                             .plain = gbkOutput ? plainToGbk_.data() : plainToUtf8_.data(),
                             .wordPairs = gbkWordPairs_.data()};
    if (!pass(gbk, reading, writer)) {
        return std::nullopt;
    }
    return std::move(writer).finish();
}

}  // namespace zanbo
