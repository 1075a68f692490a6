// The one reading of a text that converts it by the tables: each character's output copied,
// each word's found and written.
#include <algorithm>
#include <cstring>

#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "text/utf8_decoding.h"
#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"

namespace zanbo {
namespace {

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
    bool mayBeginWord(const char*, std::size_t, const char*, std::uint32_t kind) const {
        return (kind & kStartsWord) != 0;
    }
    PrefixTable::Match longest(const PrefixTable& table, std::string_view text) const {
        return table.longest(text);
    }
    std::string utf8Of(std::string_view text) const { return std::string(text); }
    template <typename Writer>
    const char* copyPlain(const char* p, const char*, Writer&) const {
        return p;
    }
};

struct GbkReading {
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
    // Whether a word may begin with the character of this kind and length at p: worked out
    // for every character alike, for a branch on whether it begins words would often be
    // guessed wrong.
    bool mayBeginWord(const char* p, std::size_t length, const char* end,
                      std::uint32_t kind) const {
        const std::uint64_t pairBeginsWord =
            pairMayBeginWord(wordPairs, plainAt(p, end), plainAt(p + length, end));
        const std::uint64_t beginsWord = kind >> 31;
        const std::uint64_t isWord = (kind & kIsWord) >> 30;
        return ((beginsWord & pairBeginsWord) | isWord) != 0;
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
    std::string utf8Of(std::string_view text) const { return gbkToUtf8(text); }

    // Copies the plain characters from p on, as far as the next one to be read fully; returns
    // where it stopped. Most of a text is read here, without a branch the text decides but the
    // one that leaves, so it reads the next character's two bytes whatever they are, and stops
    // three bytes before the end.
    template <typename Writer>
    const char* copyPlain(const char* p, const char* end, Writer& writer) const {
        if (end - p < 4) return p;
        // Held here, for the output written could be these, as far as the compiler knows.
        const PlainCharacter* const plainCharacters = plain;
        const std::uint64_t* const filter = wordPairs;
        char* out = writer.cursor();
        // No character is written as more than three bytes here.
        const char* const stop = p + std::min<std::size_t>(end - p - 3, writer.roomLeft() / 3);
        const auto stopsAt = [filter](PlainCharacter character, PlainCharacter next) {
            return (character & kPlainReadFully) | pairMayBeginWord(filter, character, next);
        };
        while (p < stop) {
            // Where the next four characters each take two bytes, as most of a Chinese text does,
            // they are read at once: each character's place no longer waits on the one before.
            if (stop - p >= 8 && static_cast<unsigned char>(p[0] & p[2] & p[4] & p[6]) >= 0x80) {
                const PlainCharacter four[] = {
                    plainCharacters[gbkPairCode(p)], plainCharacters[gbkPairCode(p + 2)],
                    plainCharacters[gbkPairCode(p + 4)], plainCharacters[gbkPairCode(p + 6)],
                    plainCharacters[gbkPairCode(p + 8)]};
                if ((((four[0] | four[1] | four[2] | four[3]) & kPlainReadFully) |
                     pairMayBeginWord(filter, four[0], four[1]) |
                     pairMayBeginWord(filter, four[1], four[2]) |
                     pairMayBeginWord(filter, four[2], four[3]) |
                     pairMayBeginWord(filter, four[3], four[4])) == 0) {
                    out += writePlain(out, four[0]);
                    out += writePlain(out, four[1]);
                    out += writePlain(out, four[2]);
                    out += writePlain(out, four[3]);
                    p += 8;
                    continue;
                }
                // Those before the one that stops are still plain.
                for (std::size_t at = 0; stopsAt(four[at], four[at + 1]) == 0; ++at) {
                    out += writePlain(out, four[at]);
                    p += 2;
                }
                break;
            }
            const char* next = p + 1 + (static_cast<unsigned char>(p[0]) >> 7);
            const PlainCharacter character = plainCharacters[gbkPairCode(p)];
            if (stopsAt(character, plainCharacters[gbkPairCode(next)]) != 0) break;
            out += writePlain(out, character);
            p = next;
        }
        writer.advanceTo(out);
        return p;
    }
};

}  // namespace

// The converted text, in UTF-8 from UTF-8 or in either encoding from GBK, written through a
// cursor into room made ahead.
class ConversionTables::Writer {
public:
    Writer(const ConversionTables& tables, TextEncoding output, std::size_t inputBytes)
        : outputs_(tables.outputs_.data()),
          outputBytes_(tables.outputBytes_.data()),
          gbkOutput_(output == TextEncoding::Gbk) {
        // The text keeps about its length, but GBK read into UTF-8 grows by half.
        out_.text.resize(inputBytes + inputBytes / 2 + 4 * kBlock);
    }

    // The character of this kind and length at p, which stays as it is or becomes an output:
    // both copied as a block where they are short and can be read as one.
    [[gnu::always_inline]] void character(const char* p, std::size_t length, const char* end,
                                          std::uint32_t kind) {
        const char* source = p;
        std::size_t bytes = length;
        bool readableAsBlock = end - p >= static_cast<std::ptrdiff_t>(kBlock);
        if (kind != kAsItIs) {
            const Output& output = outputs_[kind - 1];
            source = outputBytes_ + (gbkOutput_ ? output.gbkAt : output.utf8At);
            bytes = gbkOutput_ ? output.gbkLength : output.utf8Length;
            unwritable_ += gbkOutput_ ? output.unwritable : 0;
            readableAsBlock = true;
        }
        if (bytes > kBlock || !readableAsBlock) {
            append(source, bytes);
            return;
        }
        room(kBlock);
        std::memcpy(out_.text.data() + used_, source, kBlock);
        used_ += bytes;
    }

    // Where the next output goes, and how many bytes may be written there with a block of slack
    // left past them.
    char* cursor() { return out_.text.data() + used_; }
    std::size_t roomLeft() const { return out_.text.size() - used_ - kBlock; }
    void advanceTo(const char* cursor) {
        used_ = static_cast<std::size_t>(cursor - out_.text.data());
    }

    // A word's output, copied as a block where it is short.
    void add(const Output& output) {
        const char* bytes = outputBytes_ + (gbkOutput_ ? output.gbkAt : output.utf8At);
        const std::size_t length = gbkOutput_ ? output.gbkLength : output.utf8Length;
        if (gbkOutput_) unwritable_ += output.unwritable;
        if (length > kBlock) {
            append(bytes, length);
            return;
        }
        room(kBlock);
        std::memcpy(out_.text.data() + used_, bytes, kBlock);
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

    const Output* outputs_;
    const char* outputBytes_;
    bool gbkOutput_;
    ConvertedText out_;
    std::size_t used_ = 0;
    std::size_t unwritable_ = 0;
};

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
        writer.addChained(chainOf(reading.utf8Of(stretch)));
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
        p = reading.copyPlain(p, end, writer);
        if (p == end) break;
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
