#pragma once

// What the conversion tables say of a character, shared by the code that works them out and the
// code that reads a text by them.
#include <cstddef>
#include <cstdint>

namespace zanbo {

// A character's kind: 0 when it stays as it is, 1 + the index of what it becomes, or one of the
// values below; and whether a word may begin with it.
inline constexpr std::uint32_t kAsItIs = 0;
// A key of more than one character may begin with it (or with what it becomes on the way), so
// what it becomes depends on its neighbours.
inline constexpr std::uint32_t kWithNeighbours = 0x3FFFFFFF;
// Two bytes that form no GBK character.
inline constexpr std::uint32_t kNotGbk = 0x3FFFFFFE;
inline constexpr std::uint32_t kStartsWord = std::uint32_t{1} << 31;
// A word of this one character: a word may begin here whatever follows.
inline constexpr std::uint32_t kIsWord = std::uint32_t{1} << 30;
inline constexpr std::uint32_t kWordBits = kStartsWord | kIsWord;

// Two bits in one word of a filter per hash of the GBK codes (a byte, or lead << 8 | trail) of
// the first two characters of every longer word: most characters that begin words are followed
// by one that begins none with them, and are told so with one read, without walking the table.
inline constexpr std::size_t kWordPairWords = std::size_t{1} << 15;

struct WordPairBits {
    std::size_t word;
    std::uint64_t bits;
};

inline WordPairBits wordPairBits(std::uint32_t first, std::uint32_t second) {
    const std::uint64_t hash = (std::uint64_t{first} << 16 | second) * 0x9E3779B97F4A7C15ULL;
    return {
        .word = static_cast<std::size_t>(hash >> 49),
        .bits = std::uint64_t{1} << ((hash >> 37) & 63) | std::uint64_t{1} << ((hash >> 43) & 63)};
}

// Outputs this long or shorter are copied as one block; each is followed by as many readable
// bytes.
inline constexpr std::size_t kBlock = 16;

}  // namespace zanbo
