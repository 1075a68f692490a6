// What each word and each character outside words becomes, worked out when the tables are
// loaded, and the one reading of a text that then converts it.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "text/gbk_characters.h"
#include "text/utf8_decoding.h"
#include "workflow/conversion_tables.h"

namespace zanbo {
namespace {

// A character's kind: 0 when it stays as it is, 1 + the index of what it becomes, or one of the
// values below; and whether a word may begin with it.
constexpr std::uint32_t kAsItIs = 0;
// A key of more than one character may begin with it (or with what it becomes on the way), so
// what it becomes depends on its neighbours.
constexpr std::uint32_t kWithNeighbours = 0x3FFFFFFF;
constexpr std::uint32_t kNotGbk = 0x3FFFFFFE;
constexpr std::uint32_t kStartsWord = std::uint32_t{1} << 31;
// A word of this one character: a word may begin here whatever follows.
constexpr std::uint32_t kIsWord = std::uint32_t{1} << 30;
constexpr std::uint32_t kWordBits = kStartsWord | kIsWord;

// A bit per hash of the GBK codes (a byte, or lead << 8 | trail) of the first two characters of
// every longer word: most characters that begin words are followed by one that begins none
// with them, and are told so without walking the table.
constexpr std::size_t kWordPairBits = std::size_t{1} << 21;

std::size_t wordPairBit(std::uint32_t first, std::uint32_t second) {
    return static_cast<std::size_t>(
               ((std::uint64_t{first} << 16 | second) * 0x9E3779B97F4A7C15ULL) >> 43) &
           (kWordPairBits - 1);
}

// How the text is read a character at a time: read gives the kind and length of the character
// at p (end is the text's end), false where the bytes form none.
struct Utf8Reading {
    const std::uint32_t* characters;

    bool read(const char* p, const char* end, std::uint32_t& kind, std::size_t& length) const {
        const char32_t codePoint =
            wellFormedCodePointAt(std::string_view(p, static_cast<std::size_t>(end - p)), length);
        // Rarer characters always take the long way.
        kind =
            codePoint < kDirectCodePoints ? characters[codePoint] : kStartsWord | kWithNeighbours;
        return true;
    }
    bool mayBeginWord(const char*, std::size_t, const char*, std::uint32_t) const { return true; }
    PrefixTable::Match longest(const PrefixTable& table, std::string_view text) const {
        return table.longest(text);
    }
    std::string utf8Of(std::string_view text) const { return std::string(text); }
};

struct GbkReading {
    const std::uint32_t* characters;
    const std::uint32_t* pairs;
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
        const char* next = p + length;
        if (next == end) return false;
        const auto code = [](const char* character, std::size_t bytes) -> std::uint32_t {
            const auto lead = static_cast<unsigned char>(character[0]);
            return bytes == 1 ? lead : lead << 8 | static_cast<unsigned char>(character[1]);
        };
        const std::size_t nextLength =
            static_cast<unsigned char>(*next) < 0x80 || end - next < 2 ? 1 : 2;
        const std::size_t bit = wordPairBit(code(p, length), code(next, nextLength));
        return (wordPairs[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
    }
    PrefixTable::Match longest(const PrefixTable& table, std::string_view text) const {
        return table.longestInGbk(text);
    }
    std::string utf8Of(std::string_view text) const { return gbkToUtf8(text); }
};

// Outputs this long or shorter are copied as one block.
constexpr std::size_t kBlock = 16;

}  // namespace

// The converted text, in UTF-8 from UTF-8 or in either encoding from GBK, written through a
// cursor into room made ahead.
class ConversionTables::Writer {
public:
    Writer(const std::string& outputBytes, TextEncoding input, TextEncoding output,
           std::size_t inputBytes)
        : outputBytes_(outputBytes.data()),
          gbkCodePoints_(gbkPairCodePoints()),
          gbkInput_(input == TextEncoding::Gbk),
          gbkOutput_(output == TextEncoding::Gbk) {
        // GBK to UTF-8 grows by half; otherwise the text keeps about its length.
        const bool growing = gbkInput_ && !gbkOutput_;
        out_.text.resize(inputBytes + (growing ? inputBytes / 2 : inputBytes / 16) + 4 * kBlock);
    }

    // Characters that stay as they are, in the input's encoding; readableEnd is where the
    // input ends, for a short stretch read as a block.
    [[gnu::always_inline]] void keep(std::string_view characters, const char* readableEnd) {
        if (gbkInput_ == gbkOutput_) {
            if (characters.size() <= kBlock && readableEnd - characters.data() >= kBlock) {
                room(kBlock);
                std::memcpy(out_.text.data() + used_, characters.data(), kBlock);
                used_ += characters.size();
                return;
            }
            append(characters.data(), characters.size());
            return;
        }
        room(characters.size() * 2);
        for (std::size_t i = 0; i < characters.size();) {
            const auto lead = static_cast<unsigned char>(characters[i]);
            if (lead < 0x80) {
                out_.text[used_++] = static_cast<char>(lead);
                ++i;
                continue;
            }
            const char32_t codePoint =
                gbkCodePoints_[lead << 8 | static_cast<unsigned char>(characters[i + 1])];
            used_ += writeUtf8(codePoint, out_.text.data() + used_);
            i += 2;
        }
    }

    [[gnu::always_inline]] void add(const Output& output) {
        const std::uint32_t at = gbkOutput_ ? output.gbkAt : output.utf8At;
        const std::uint32_t length = gbkOutput_ ? output.gbkLength : output.utf8Length;
        if (gbkOutput_) unwritable_ += output.unwritable;
        if (length > kBlock) {
            append(outputBytes_ + at, length);
            return;
        }
        room(kBlock);
        std::memcpy(out_.text.data() + used_, outputBytes_ + at, kBlock);
        used_ += length;
    }

    // A stretch converted the long way, in UTF-8.
    void addChained(std::string_view utf8) {
        if (!gbkOutput_) {
            append(utf8.data(), utf8.size());
            return;
        }
        const BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
        append(fitted.text.data(), fitted.text.size());
        unwritable_ += fitted.unwritable;
    }

    struct Mark {
        std::size_t used = 0;
        std::size_t unwritable = 0;
    };
    Mark mark() const { return {used_, unwritable_}; }
    void backTo(Mark mark) {
        used_ = mark.used;
        unwritable_ = mark.unwritable;
    }

    ConvertedText finish() && {
        out_.text.resize(used_);
        out_.unwritable = unwritable_;
        return std::move(out_);
    }

private:
    void room(std::size_t bytes) {
        if (out_.text.size() - used_ >= bytes + kBlock) return;
        out_.text.resize(std::max(out_.text.size() * 2, used_ + bytes + kBlock));
    }
    void append(const char* bytes, std::size_t length) {
        room(length);
        std::memcpy(out_.text.data() + used_, bytes, length);
        used_ += length;
    }

    const char* outputBytes_;
    const std::array<char32_t, 0x10000>& gbkCodePoints_;
    bool gbkInput_;
    bool gbkOutput_;
    ConvertedText out_;
    std::size_t used_ = 0;
    std::size_t unwritable_ = 0;
};

// Characters outside words are written as they are read, but for a stretch of them that holds
// one whose neighbours decide: that stretch is written again, converted the long way.
template <typename Reading>
bool ConversionTables::pass(std::string_view text, const Reading& reading, Writer& writer) const {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    const char* stretchStart = begin;
    Writer::Mark stretchMark = writer.mark();
    bool stretchTakesLongWay = false;
    const char* keptFrom = begin;
    const auto span = [](const char* from, const char* to) {
        return std::string_view(from, static_cast<std::size_t>(to - from));
    };
    const auto endStretch = [&] {
        writer.keep(span(keptFrom, p), end);
        if (!stretchTakesLongWay) return;
        writer.backTo(stretchMark);
        writer.addChained(chainOf(reading.utf8Of(span(stretchStart, p))));
    };
    // The longest word at p, written; false when none begins there.
    const auto tookWord = [&] {
        const std::string_view rest = span(p, end);
        for (std::size_t table = 0; table < segmentation_.size(); ++table) {
            const PrefixTable::Match word = reading.longest(*segmentation_[table], rest);
            if (word.length == 0) continue;
            endStretch();
            writer.add(outputs_[words_[table][word.index]]);
            p += word.length;
            stretchStart = keptFrom = p;
            stretchMark = writer.mark();
            stretchTakesLongWay = false;
            return true;
        }
        return false;
    };
    while (p < end) {
        std::uint32_t kind = 0;
        std::size_t length = 0;
        if (!reading.read(p, end, kind, length)) return false;
        if ((kind & kStartsWord) != 0 && reading.mayBeginWord(p, length, end, kind) && tookWord()) {
            continue;
        }
        kind &= ~kWordBits;
        if (kind == kWithNeighbours) {
            stretchTakesLongWay = true;
        } else if (kind != kAsItIs) {
            writer.keep(span(keptFrom, p), end);
            writer.add(outputs_[kind - 1]);
            keptFrom = p + length;
        }
        p += length;
    }
    endStretch();
    return true;
}

std::string ConversionTables::convert(std::string_view utf8) const {
    Writer writer(outputBytes_, TextEncoding::Utf8, TextEncoding::Utf8, utf8.size());
    pass(utf8, Utf8Reading{characters_.data()}, writer);
    return std::move(writer).finish().text;
}

std::optional<ConvertedText> ConversionTables::convertGbk(std::string_view gbk,
                                                          TextEncoding encoding) const {
    Writer writer(outputBytes_, TextEncoding::Gbk, encoding, gbk.size());
    if (!pass(gbk, GbkReading{characters_.data(), gbkPairs_.data(), gbkWordPairs_.data()}, writer))
        return std::nullopt;
    return std::move(writer).finish();
}

std::uint32_t ConversionTables::addOutput(std::string utf8) {
    const BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
    // Slack follows the last output only: the next one is written over it.
    outputBytes_.resize(outputBytes_.size() - std::min(outputBytes_.size(), kBlock));
    const Output output{.utf8At = static_cast<std::uint32_t>(outputBytes_.size()),
                        .utf8Length = static_cast<std::uint32_t>(utf8.size()),
                        .gbkAt = static_cast<std::uint32_t>(outputBytes_.size() + utf8.size()),
                        .gbkLength = static_cast<std::uint32_t>(fitted.text.size()),
                        .unwritable = static_cast<std::uint32_t>(fitted.unwritable)};
    outputBytes_ += utf8;
    outputBytes_ += fitted.text;
    outputBytes_.append(kBlock, '\0');
    outputs_.push_back(output);
    return static_cast<std::uint32_t>(outputs_.size() - 1);
}

std::uint32_t ConversionTables::characterKind(char32_t codePoint) {
    std::string original;
    appendUtf8(original, codePoint);
    std::string text = original;
    for (std::size_t step = 0; step < chain_.size(); ++step) {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = 0;
            const char32_t character =
                wellFormedCodePointAt(std::string_view(text).substr(at), length);
            for (const auto& table : chain_[step]) {
                // Outside words the segmentation's own tables match nothing: had one matched
                // there, the segmentation would have found a word.
                const bool segmenting =
                    step == 0 && std::find(segmentation_.begin(), segmentation_.end(), table) !=
                                     segmentation_.end();
                if (!segmenting && table->startsLongerKey(character)) return kWithNeighbours;
            }
            at += length;
        }
        text = stepOf(chain_[step], text);
    }
    return text == original ? kAsItIs : 1 + addOutput(std::move(text));
}

void ConversionTables::workOutShortcuts() {
    std::vector<const PrefixTable*> tables;
    for (const auto& table : segmentation_) tables.push_back(table.get());
    for (const Step& step : chain_) {
        for (const auto& table : step) tables.push_back(table.get());
    }
    // Whether a word, or a word of this one character, begins with the code point.
    const auto wordBits = [&](char32_t codePoint) {
        std::string character;
        appendUtf8(character, codePoint);
        std::uint32_t bits = 0;
        for (const auto& table : segmentation_) {
            if (table->startsKey(codePoint)) bits |= kStartsWord;
            if (table->longest(character).length == character.size()) bits |= kIsWord;
        }
        return bits;
    };
    // Only a character that some key begins with can change or begin a word.
    characters_.assign(kDirectCodePoints, kAsItIs);
    for (char32_t codePoint = 0; codePoint < kDirectCodePoints; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const PrefixTable* table) { return table->startsKey(codePoint); })) {
            continue;
        }
        characters_[codePoint] = characterKind(codePoint) | wordBits(codePoint);
    }
    words_.clear();
    for (const auto& table : segmentation_) {
        std::vector<std::uint32_t>& outputs = words_.emplace_back(table->size());
        for (std::uint32_t key = 0; key < table->size(); ++key) {
            outputs[key] = addOutput(chainOf(table->key(key)));
        }
    }
    // A GBK character that stays as it is is copied byte for byte where the best fit writes it
    // back as it was read; any other is written as what the best fit makes of it.
    gbkPairs_.assign(0x10000, kNotGbk);
    const std::array<char32_t, 0x10000>& codePoints = gbkPairCodePoints();
    for (std::size_t pair = 0; pair < codePoints.size(); ++pair) {
        const char32_t codePoint = codePoints[pair];
        if (codePoint == kNoCodePoint) continue;
        std::uint32_t kind =
            codePoint < kDirectCodePoints ? characters_[codePoint] : kWordBits | kWithNeighbours;
        if ((kind & ~kWordBits) == kAsItIs) {
            std::string utf8;
            appendUtf8(utf8, codePoint);
            const BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
            const char bytes[] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
            if (fitted.unwritable != 0 || fitted.text != std::string_view(bytes, 2)) {
                kind = (kind & kWordBits) | (1 + addOutput(std::move(utf8)));
            }
        }
        gbkPairs_[pair] = kind;
    }
    // Every GBK code of each code point, for the pairs that begin longer words.
    std::multimap<char32_t, std::uint32_t> gbkCodes;
    for (std::uint32_t byte = 0; byte < 0x80; ++byte) gbkCodes.emplace(byte, byte);
    for (std::uint32_t pair = 0; pair < codePoints.size(); ++pair) {
        if (codePoints[pair] != kNoCodePoint) gbkCodes.emplace(codePoints[pair], pair);
    }
    gbkWordPairs_.assign(kWordPairBits / 64, 0);
    for (const auto& table : segmentation_) {
        for (std::uint32_t key = 0; key < table->size(); ++key) {
            const std::string_view word = table->key(key);
            std::size_t length = 0;
            const char32_t first = wellFormedCodePointAt(word, length);
            if (length >= word.size()) continue;
            const char32_t second = wellFormedCodePointAt(word.substr(length), length);
            const auto [firstCodes, firstEnd] = gbkCodes.equal_range(first);
            const auto [secondCodes, secondEnd] = gbkCodes.equal_range(second);
            for (auto one = firstCodes; one != firstEnd; ++one) {
                for (auto two = secondCodes; two != secondEnd; ++two) {
                    const std::size_t bit = wordPairBit(one->second, two->second);
                    gbkWordPairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
                }
            }
        }
    }
}

}  // namespace zanbo
