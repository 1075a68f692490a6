#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zanbo {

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
    };
    // The longest key that utf8 (well-formed) starts with.
    Match longest(std::string_view utf8) const;

private:
    std::uint32_t child(std::uint32_t node, char32_t codePoint) const;
    std::uint32_t addChild(std::uint32_t node, char32_t codePoint);
    void grow();

    // Children of the root for code points below 0x30000, where every Chinese character lies.
    std::vector<std::uint32_t> rootChildren_;
    // A bit per code point below 0x30000 that starts a key: small enough to stay in the cache,
    // so the many characters that start none are passed over without touching the array.
    std::vector<std::uint64_t> starts_;
    // A bit per hash of the first two code points of every longer key: most pairs of a text
    // begin none, and are told so without a probe of the large hash table.
    std::vector<std::uint64_t> pairs_;
    // (node << 21 | code point) + 1 -> child, open addressing; a key of 0 is a free slot.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> children_;
    std::size_t used_ = 0;
    // Per node: 1 + the index of its value, or 0.
    std::vector<std::uint32_t> valueOf_{0};
    std::vector<std::string> values_;
};

// An OpenCC configuration's conversion rebuilt from its own dictionaries, giving what OpenCC's
// converter gives (longest-match segmentation, then every step of the chain over each segment)
// several times faster.
class ConversionTables {
public:
    // Null when the configuration uses what the tables do not know (another segmentation, text
    // dictionaries) or cannot be read; OpenCC's own converter serves then. Dictionaries are
    // looked for beside the configuration, then in fallbackDirectory, as OpenCC does.
    static std::unique_ptr<const ConversionTables> load(
        const std::filesystem::path& configuration, const std::filesystem::path& fallbackDirectory);

    // Well-formed UTF-8 in, UTF-8 out.
    std::string convert(std::string_view utf8) const;

    // A step is a dictionary or a group of them, of which the first that matches counts.
    using Step = std::vector<std::shared_ptr<const PrefixTable>>;

private:
    Step segmentation_;
    std::vector<Step> chain_;
};

}  // namespace zanbo
