#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/gbk_characters.h"
#include "text/utf8_decoding.h"

namespace zanbo {

// Below this every Chinese character lies; tables index such code points directly.
inline constexpr char32_t kDirectCodePoints = 0x30000;

// One of OpenCC's dictionaries as a table for the longest match at a place in a text: a trie
// over code points whose first level is an array and whose deeper levels share one hash table.
class PrefixTable {
public:
    PrefixTable();
    void add(std::string_view key, std::string value);
    // Ends the adding; the table is then read-only and safe for several threads.
    void finish();

    struct Match {
        // In bytes; 0 when no key starts the text.
        std::size_t length = 0;
        const std::string* value = nullptr;
        // Of the key, in the order added.
        std::uint32_t index = 0;
    };
    // The longest key that utf8 (well-formed) starts with.
    Match longest(std::string_view utf8) const {
        return walk(utf8, [](std::string_view text, std::size_t& length) {
            return wellFormedCodePointAt(text, length);
        });
    }
    // The same over GBK, a key matching only where each of its characters is in GBK.
    Match longestInGbk(std::string_view gbk) const {
        return walk(gbk, [this](std::string_view text, std::size_t& length) -> char32_t {
            const auto lead = static_cast<unsigned char>(text[0]);
            length = 1;
            if (lead < 0x80) return lead;
            if (text.size() < 2) return kNoCodePoint;
            length = 2;
            return (*gbkPairs_)[lead << 8 | static_cast<unsigned char>(text[1])];
        });
    }

    std::size_t size() const { return keyTexts_.size(); }
    const std::string& key(std::uint32_t index) const { return keyTexts_[index]; }
    // Whether some key begins with the code point, and some key of two or more characters does.
    bool startsKey(char32_t codePoint) const;
    bool startsLongerKey(char32_t codePoint) const;

private:
    static constexpr std::size_t kPairBits = std::size_t{1} << 21;
    static std::size_t pairBit(char32_t first, char32_t second) {
        return static_cast<std::size_t>(
                   ((std::uint64_t{first} << 21 | second) * 0x9E3779B97F4A7C15ULL) >> 43) &
               (kPairBits - 1);
    }
    static bool hasBit(const std::vector<std::uint64_t>& bits, std::size_t bit) {
        return (bits[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
    }

    // Inline, for the conversion reads a text by calling it at most characters.
    template <typename Decode>
    Match walk(std::string_view text, Decode decode) const {
        Match match;
        if (text.empty()) return match;
        std::size_t length = 0;
        const char32_t first = decode(text, length);
        std::uint32_t node = 0;
        if (first < kDirectCodePoints) {
            if (!hasBit(starts_, first)) return match;
            node = rootChildren_[first];
        } else if (first != kNoCodePoint) {
            node = child(0, first);
        }
        std::size_t at = length;
        for (int depth = 1; node != 0; ++depth) {
            if (const std::uint32_t key = keyOf_[node]; key != 0) {
                match = {.length = at, .value = &values_[key - 1], .index = key - 1};
            }
            if (at >= text.size()) break;
            const char32_t codePoint = decode(text.substr(at), length);
            if (codePoint == kNoCodePoint) break;
            if (depth == 1 && !hasBit(pairs_, pairBit(first, codePoint))) break;
            node = child(node, codePoint);
            at += length;
        }
        return match;
    }
    std::uint32_t child(std::uint32_t node, char32_t codePoint) const;
    std::uint32_t addChild(std::uint32_t node, char32_t codePoint);
    void grow();

    // Children of the root for the code points indexed directly.
    std::vector<std::uint32_t> rootChildren_;
    // A bit per such code point that starts a key: small enough to stay in the cache, so the
    // many characters that start none are passed over without touching the array.
    std::vector<std::uint64_t> starts_;
    std::vector<std::uint64_t> startsLonger_;
    // A bit per hash of the first two code points of every longer key: most pairs of a text
    // begin none, and are told so without a probe of the large hash table.
    std::vector<std::uint64_t> pairs_;
    // (node << 21 | code point) + 1 -> child, open addressing; a key of 0 is a free slot.
    std::vector<std::uint64_t> slotKeys_;
    std::vector<std::uint32_t> slotChildren_;
    std::size_t used_ = 0;
    // Per node: 1 + the index of its key, or 0.
    std::vector<std::uint32_t> keyOf_{0};
    std::vector<std::string> keyTexts_;
    std::vector<std::string> values_;
    const std::array<char32_t, 0x10000>* gbkPairs_;
};

}  // namespace zanbo
