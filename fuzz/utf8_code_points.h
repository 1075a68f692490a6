#pragma once

#include <cstddef>
#include <string_view>

// The fuzz targets' own UTF-8 reader, independent of the code under test: true when text is
// well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF) and allowed accepts
// every code point in it.
template <typename Allowed>
bool allCodePoints(std::string_view text, Allowed allowed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = bytes[i];
        std::size_t length = 0;
        char32_t codePoint = 0, lowest = 0;
        if (lead < 0x80) {
            length = 1, codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, codePoint = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, codePoint = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, codePoint = lead & 0x07, lowest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            codePoint = codePoint << 6 | (bytes[i + k] & 0x3F);
        }
        if (codePoint < lowest || codePoint > 0x10FFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
        if (!allowed(codePoint)) return false;
        i += length;
    }
    return true;
}
