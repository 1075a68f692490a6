// What each word and each character outside words becomes, worked out once, when the tables
// are loaded.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "text/gbk_best_fit.h"
#include "text/gbk_characters.h"
#include "text/utf8_decoding.h"
#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"

namespace zanbo {
namespace {

// What the character of this GBK code (a byte, or lead << 8 | trail) puts into the filter's hash,
// the top half of its entry: random to it, and the same wherever it is read. Only one that
// begins a longer word begins its pairs past the first 2^16 bits.
std::uint32_t pairHashes(std::uint32_t code, bool beginsWord) {
    std::uint64_t mixed = (code + 1) * 0x9E3779B97F4A7C15ULL;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed ^= mixed >> 31;
    constexpr unsigned kBlockBits = kWordPairHashBits - 16;
    const auto block = static_cast<std::uint32_t>(
        beginsWord ? 1 + (mixed >> 32) % ((std::uint32_t{1} << kBlockBits) - 1) : 0);
    return block << (32 - kBlockBits) |
           (static_cast<std::uint32_t>(mixed) & ((std::uint32_t{1} << (32 - kBlockBits)) - 1));
}

}  // namespace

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
            for (const auto& table : step == 0 ? firstStepOutsideWords_ : chain_[step]) {
                if (table->startsLongerKey(character)) return kWithNeighbours;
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
    // Read into GBK, a character that stays as it is is copied byte for byte where the best fit
    // writes it back as it was read, and any other is written as what the best fit makes of it;
    // read into UTF-8, each becomes its UTF-8.
    gbkPairsToGbk_.assign(0x10000, kNotGbk);
    gbkPairsToUtf8_.assign(0x10000, kNotGbk);
    const std::array<char32_t, 0x10000>& codePoints = gbkPairCodePoints();
    for (std::size_t pair = 0; pair < codePoints.size(); ++pair) {
        const char32_t codePoint = codePoints[pair];
        if (codePoint == kNoCodePoint) continue;
        const std::uint32_t kind =
            codePoint < kDirectCodePoints ? characters_[codePoint] : kWordBits | kWithNeighbours;
        gbkPairsToGbk_[pair] = gbkPairsToUtf8_[pair] = kind;
        if ((kind & ~kWordBits) != kAsItIs) continue;
        std::string utf8;
        appendUtf8(utf8, codePoint);
        const BestFitGbk fitted = utf8ToGbkBestFitCounted(utf8);
        const char bytes[] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
        const std::uint32_t output = 1 + addOutput(std::move(utf8));
        gbkPairsToUtf8_[pair] = (kind & kWordBits) | output;
        if (fitted.unwritable != 0 || fitted.text != std::string_view(bytes, 2)) {
            gbkPairsToGbk_[pair] = (kind & kWordBits) | output;
        }
    }
    // Every GBK code of each code point, for the pairs that begin longer words.
    struct GbkCode {
        char32_t codePoint;
        std::uint32_t code;
    };
    std::vector<GbkCode> gbkCodes;
    for (std::uint32_t byte = 0; byte < 0x80; ++byte) gbkCodes.push_back({byte, byte});
    for (std::uint32_t pair = 0; pair < codePoints.size(); ++pair) {
        if (codePoints[pair] != kNoCodePoint) gbkCodes.push_back({codePoints[pair], pair});
    }
    const auto byCodePoint = [](const GbkCode& one, const GbkCode& other) {
        return one.codePoint < other.codePoint;
    };
    std::sort(gbkCodes.begin(), gbkCodes.end(), byCodePoint);
    struct Codes {
        std::vector<GbkCode>::const_iterator first, last;
        auto begin() const { return first; }
        auto end() const { return last; }
    };
    const auto codesOf = [&](char32_t codePoint) {
        const auto [first, last] = std::equal_range(gbkCodes.cbegin(), gbkCodes.cend(),
                                                    GbkCode{codePoint, 0}, byCodePoint);
        return Codes{first, last};
    };
    // Each pair of GBK codes that begins a longer word, and the word of just the two where one
    // table segments; past two characters the table is walked.
    const auto nativeCode = [](std::uint32_t code) {
        if (code < 0x80) return code;
        const char bytes[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        return gbkPairCode(bytes);
    };
    gbkWordPairs_.assign(kWordPairWords, 0);
    gbkWordTriples_.assign(kWordTripleWords, 0);
    std::vector<PairWord> beginnings;
    for (std::size_t table = 0; table < segmentation_.size(); ++table) {
        for (std::uint32_t key = 0; key < segmentation_[table]->size(); ++key) {
            const std::string_view word = segmentation_[table]->key(key);
            std::size_t firstLength = 0;
            std::size_t secondLength = 0;
            const char32_t first = wellFormedCodePointAt(word, firstLength);
            // No key holds a NUL; a pair of two would be the pair table's free slot.
            if (firstLength >= word.size() || first == 0) continue;
            const char32_t second = wellFormedCodePointAt(word.substr(firstLength), secondLength);
            const std::string_view rest = word.substr(firstLength + secondLength);
            std::size_t thirdLength = 0;
            const char32_t third = rest.empty() ? 0 : wellFormedCodePointAt(rest, thirdLength);
            const std::uint32_t output = segmentation_.size() != 1 ? kWalkFromPair
                                         : rest.empty()            ? words_[table][key]
                                                                   : kNoPairWord;
            for (const GbkCode& one : codesOf(first)) {
                for (const GbkCode& two : codesOf(second)) {
                    const std::uint32_t hash =
                        wordPairHash(plainCharacter({}, pairHashes(one.code, true)),
                                     plainCharacter({}, pairHashes(two.code, false)));
                    setFilterBit(gbkWordPairs_.data(), hash);
                    const std::uint32_t pair = nativeCode(one.code) << 16 | nativeCode(two.code);
                    beginnings.push_back({.pair = pair, .output = output});
                    if (rest.empty()) continue;
                    for (const GbkCode& three : codesOf(third)) {
                        const std::uint32_t tripleHash =
                            wordTripleHash(pair, nativeCode(three.code));
                        setFilterBit(gbkWordTriples_.data(), tripleHash);
                    }
                }
            }
        }
    }
    // Many words begin with the same pair: the table is sized by the pairs.
    std::sort(beginnings.begin(), beginnings.end(),
              [](const PairWord& one, const PairWord& other) { return one.pair < other.pair; });
    std::size_t pairs = 0;
    for (std::size_t at = 0; at < beginnings.size(); ++at) {
        pairs += at == 0 || beginnings[at].pair != beginnings[at - 1].pair ? 1 : 0;
    }
    pairWords_.assign(std::bit_ceil(2 * pairs + 2), PairWord{});
    for (const PairWord& beginning : beginnings) addPairWord(beginning.pair, beginning.output);
    plainToGbk_ = plainCharacters(gbkPairsToGbk_, TextEncoding::Gbk);
    plainToUtf8_ = plainCharacters(gbkPairsToUtf8_, TextEncoding::Utf8);
}

std::vector<PlainCharacter> ConversionTables::plainCharacters(
    const std::vector<std::uint32_t>& pairs, TextEncoding encoding) const {
    const bool gbkOutput = encoding == TextEncoding::Gbk;
    std::vector<PlainCharacter> plain(0x10000);
    for (std::uint32_t index = 0; index < plain.size(); ++index) {
        const auto indexBits = static_cast<std::uint16_t>(index);
        char read[2];
        std::memcpy(read, &indexBits, sizeof read);
        const auto lead = static_cast<unsigned char>(read[0]);
        const std::uint32_t code =
            lead < 0x80 ? lead : lead << 8 | static_cast<unsigned char>(read[1]);
        const std::uint32_t kind = lead < 0x80 ? characters_[lead] : pairs[code];
        const std::uint32_t output = kind & ~kWordBits;
        const std::uint32_t hashes = pairHashes(code, (kind & kStartsWord) != 0);
        std::string_view bytes(read, lead < 0x80 ? 1 : 2);
        PlainCharacter& character = plain[index];
        character = plainCharacter({}, hashes) | kPlainReadFully;
        if ((kind & kIsWord) != 0 || output == kWithNeighbours || output == kNotGbk) continue;
        if (output != kAsItIs) {
            const Output& written = outputs_[output - 1];
            if (gbkOutput && written.unwritable != 0) continue;
            bytes = std::string_view(outputBytes_)
                        .substr(gbkOutput ? written.gbkAt : written.utf8At,
                                gbkOutput ? written.gbkLength : written.utf8Length);
        }
        character = plainCharacter(bytes, hashes);
    }
    return plain;
}

}  // namespace zanbo
