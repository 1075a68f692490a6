#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;
// What a code point map returns for a character that is to vanish.
inline constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

// The code point at the start of text already known to be well-formed UTF-8, and its length in
// bytes: no checks, for walking such a text quickly.
[[gnu::always_inline]] inline char32_t wellFormedCodePointAt(std::string_view utf8,
                                                             std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = byte(0);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > utf8.size()) length = utf8.size();
    switch (length) {
        case 1:
            return lead;
        case 2:
            return (char32_t(lead & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return (char32_t(lead & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) |
                   (byte(2) & 0x3F);
        default:
            return (char32_t(lead & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// Decodes UTF-8 strictly (no overlongs, surrogates or values past U+10FFFF) into UTF-16; each
// maximal ill-formed subpart gives one U+FFFD. Every well-formed code point goes through `map`
// first, which gives the code point to keep or kNoCodePoint.
template <typename CodePointMap>
std::u16string decodeUtf8(std::string_view utf8, CodePointMap map) {
    // No character takes more UTF-16 units than UTF-8 bytes.
    std::u16string out(utf8.size(), u'\0');
    char16_t* next16 = out.data();
    const auto append = [&](char32_t codePoint) {
        if (codePoint == kNoCodePoint) return;
        if (codePoint < 0x10000) {
            *next16++ = static_cast<char16_t>(codePoint);
        } else {
            codePoint -= 0x10000;
            *next16++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            *next16++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            *next16++ = static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        int trailCount = 0;
        char32_t codePoint = 0;
        unsigned char lowest = 0x80, highest = 0xBF;  // allowed range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailCount = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailCount = 2;
            codePoint = lead & 0x0F;
            if (lead == 0xE0) lowest = 0xA0;
            if (lead == 0xED) highest = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailCount = 3;
            codePoint = lead & 0x07;
            if (lead == 0xF0) lowest = 0x90;
            if (lead == 0xF4) highest = 0x8F;
        } else {
            *next16++ = kReplacementCharacter;
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailCount; ++k, ++next) {
            const unsigned char low = k == 0 ? lowest : 0x80;
            const unsigned char high = k == 0 ? highest : 0xBF;
            if (next >= size || bytes[next] < low || bytes[next] > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (bytes[next] & 0x3F);
        }
        append(complete ? map(codePoint) : char32_t{kReplacementCharacter});
        i = next;
    }
    out.resize(static_cast<std::size_t>(next16 - out.data()));
    return out;
}

}  // namespace zanbo
