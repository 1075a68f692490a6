// What each word and each character outside words becomes, worked out once, when the tables
// are loaded.
#include <algorithm>
#include <array>
#include <map>

#include "text/gbk_best_fit.h"
#include "text/gbk_characters.h"
#include "text/utf8_decoding.h"
#include "workflow/conversion_kinds.h"
#include "workflow/conversion_tables.h"

namespace zanbo {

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
    std::multimap<char32_t, std::uint32_t> gbkCodes;
    for (std::uint32_t byte = 0; byte < 0x80; ++byte) gbkCodes.emplace(byte, byte);
    for (std::uint32_t pair = 0; pair < codePoints.size(); ++pair) {
        if (codePoints[pair] != kNoCodePoint) gbkCodes.emplace(codePoints[pair], pair);
    }
    gbkWordPairs_.assign(kWordPairWords, 0);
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
                    const WordPairBits pair = wordPairBits(one->second, two->second);
                    gbkWordPairs_[pair.word] |= pair.bits;
                }
            }
        }
    }
}

}  // namespace zanbo
