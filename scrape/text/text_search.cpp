/*
 * Searches and replaces inside GBK byte strings, using positions that count from 1. replaceText
 * calls findText again from the byte after each match, so matches never overlap and inserted text
 * is never searched.
 */
#include "text/text_search.h"

#include <cstring>

namespace zanbo {

int findText(std::string_view text, std::string_view pattern, int from) {
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    const auto patternLength = static_cast<std::ptrdiff_t>(pattern.size());
    const std::ptrdiff_t begin = from < 1 ? 0 : static_cast<std::ptrdiff_t>(from) - 1;
    if (begin >= length) return kNotFound;
    if (patternLength == 0) return 1;

    const char* bytes = text.data();
    const char first = pattern.front();
    std::ptrdiff_t cursor = begin;
    while (length - cursor >= patternLength) {
        const char byte = bytes[cursor];
        if (byte == first && std::memcmp(bytes + cursor, pattern.data(),
                                         static_cast<std::size_t>(patternLength)) == 0) {
            return static_cast<int>(cursor + 1);
        }
        // A lead byte takes its trail byte with it, so a match is never tried at a second byte; a
        // lead byte with no byte after it ends the search.
        if (isLeadByte(byte)) {
            if (cursor == length - 1) return kNotFound;
            cursor += 2;
        } else {
            cursor += 1;
        }
    }
    return kNotFound;
}

Text replaceText(std::string_view text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return Text(text);
    Text result;
    result.reserve(text.size());
    std::size_t copiedUpTo = 0;
    int from = 1;
    for (;;) {
        const int found = findText(text, pattern, from);
        if (found == kNotFound) break;
        const auto at = static_cast<std::size_t>(found - 1);
        result.append(text, copiedUpTo, at - copiedUpTo);
        result.append(replacement);
        copiedUpTo = at + pattern.size();
        // Example: "aXbX" with "X" replaced by "yy" finds 2 and then 4, giving "ayybyy"; from is
        // then 5, which lies past the end, so the search stops.
        from = static_cast<int>(copiedUpTo) + 1;
    }
    result.append(text, copiedUpTo);
    return result;
}

}  // namespace zanbo
