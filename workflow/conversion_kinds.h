#pragma once

// What the conversion tables say of a character, shared by the code that works them out and the
// code that reads a text by them.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Two bytes of GBK as they lie in memory, read as one number: the index of the tables read by
// GBK.
inline std::uint32_t gbkPairCode(const char* p) {
    std::uint16_t code = 0;
    std::memcpy(&code, p, sizeof code);
    return code;
}

// The two filters below are arrays of bits, 64 to a word.
inline std::uint64_t filterBit(const std::uint64_t* filter, std::uint32_t at) {
    return (filter[at >> 6] >> (at & 63)) & 1;
}
inline void setFilterBit(std::uint64_t* filter, std::uint32_t at) {
    filter[at >> 6] |= std::uint64_t{1} << (at & 63);
}

// A character's code among the pairs that begin words: its gbkPairCode, or a byte below 0x80
// alone. Two bytes must be readable at p.
inline std::uint32_t gbkCharacterCode(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    return lead < 0x80 ? lead : gbkPairCode(p);
}

// A filter over the first three characters of words longer than two, by the pair of the first
// two (as PairWord keeps it) and the third's gbkCharacterCode: where it says no, the longest word
// at a pair is the pair's own.
inline constexpr std::size_t kWordTripleWords = std::size_t{1} << 15;

inline std::uint32_t wordTripleHash(std::uint32_t pair, std::uint32_t third) {
    return static_cast<std::uint32_t>(
        ((std::uint64_t{pair} << 16 | third) * 0x9E3779B97F4A7C15ULL) >> 43);
}

inline bool mayContinueWord(const std::uint64_t* filter, std::uint32_t pair, std::uint32_t third) {
    return filterBit(filter, wordTripleHash(pair, third)) != 0;
}

// What a character read by GBK (at gbkPairCode of its bytes; a byte below 0x80, followed by any)
// is written as where it begins no word and its neighbours do not matter, in one number: most
// characters then cost one read and one store. Its bits, from the lowest:
//   0-23  up to three bytes of output, the first lowest;
//   24-25 how many;
//   31    read the full way: a word of it alone, one whose neighbours matter, an output longer
//         than three bytes or unwritable, or no GBK character at all;
//   32-47 what it puts into the filter's hash (below) of the pair it ends;
//   42-63 what it puts into the hash of the pair it begins, its top six bits 0 where it begins
//         no longer word (kWordPairHashBits below).
using PlainCharacter = std::uint64_t;
inline constexpr std::size_t kPlainOutputBytes = 3;
inline constexpr PlainCharacter kPlainReadFully = PlainCharacter{1} << 31;

inline PlainCharacter plainCharacter(std::string_view output, std::uint32_t pairHashes) {
    PlainCharacter character = PlainCharacter{pairHashes} << 32;
    if (output.size() > kPlainOutputBytes) return character | kPlainReadFully;
    for (std::size_t at = 0; at < output.size(); ++at) {
        character |= PlainCharacter{static_cast<unsigned char>(output[at])} << (8 * at);
    }
    return character | PlainCharacter{output.size()} << 24;
}

// Writes the output, and a byte past it that the next output overwrites; returns its length.
inline std::size_t writePlain(char* out, PlainCharacter character) {
    auto bytes = static_cast<std::uint32_t>(character);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
    std::memcpy(out, &bytes, sizeof bytes);
    return (character >> 24) & 3;
}

// One bit of a filter per pair of characters that begins a longer word: most characters that
// begin words are followed by one that begins none with them, and are told so with one read,
// without walking the table. The bit's place is a tabulation hash of the two characters, in
// which a character that begins no longer word lands in the first 2^16 bits, always clear.
inline constexpr unsigned kWordPairHashBits = 22;
inline constexpr std::size_t kWordPairWords = std::size_t{1} << (kWordPairHashBits - 6);

inline std::uint32_t wordPairHash(PlainCharacter first, PlainCharacter second) {
    return static_cast<std::uint32_t>(first >> (64 - kWordPairHashBits)) ^
           static_cast<std::uint16_t>(second >> 32);
}

// 1 where a word may begin with these two characters.
inline std::uint64_t pairMayBeginWord(const std::uint64_t* filter, PlainCharacter first,
                                      PlainCharacter second) {
    return filterBit(filter, wordPairHash(first, second));
}

// Outputs this long or shorter are copied as one block; each is followed by as many readable
// bytes.
inline constexpr std::size_t kBlock = 16;

}  // namespace zanbo
