#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace zanbo {

// Code page 936's two-byte characters as a table, for code that walks GBK a character at a time
// where the ICU converter takes whole texts. Indexed by lead << 8 | trail; kNoCodePoint where
// the two bytes form no character. Built once, on first use; read-only after.
const std::array<char32_t, 0x10000>& gbkPairCodePoints();

// Writes the UTF-8 of a Unicode scalar value at out, which has room for four bytes, and gives
// its length.
inline std::size_t writeUtf8(char32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

inline void appendUtf8(std::string& out, char32_t codePoint) {
    char bytes[4];
    out.append(bytes, writeUtf8(codePoint, bytes));
}

}  // namespace zanbo
