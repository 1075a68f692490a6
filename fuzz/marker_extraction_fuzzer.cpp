// Marker extraction and the character-aware search against a plain model of their rules,
// written out step by step with positions from 1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/marker_extraction.h"
#include "text/text_search.h"

namespace {

// Returns a 1-based position or -1; a from below 1 reads as 1, and an empty pattern gives 1
// whenever the start lies inside the text.
long modelFind(std::string_view text, std::string_view pattern, long from) {
    const long length = static_cast<long>(text.size());
    const long patternLength = static_cast<long>(pattern.size());
    const long before = from < 1 ? 0 : from - 1;
    if (before >= length) return -1;
    if (patternLength == 0) return 1;
    long cursor = before + 1;
    // The cursor moves a character at a time, two bytes for any byte of 0x80 or above, so a match
    // inside a two-byte character is skipped; for "ab" and "b" from 1, cursor 1 fails, and cursor
    // 2 matches and returns 2.
    while (length - cursor + 1 >= patternLength) {
        if (text.substr(static_cast<std::size_t>(cursor - 1), pattern.size()) == pattern) {
            return cursor;
        }
        // A lead byte that is the text's last byte ends the search with -1.
        const bool twoBytes = static_cast<unsigned char>(text[cursor - 1]) >= 0x80;
        if (twoBytes && cursor == length) return -1;
        cursor += twoBytes ? 2 : 1;
    }
    return -1;
}

std::vector<std::string> modelExtract(std::string_view source, std::string_view a,
                                      std::string_view b, bool all) {
    std::vector<std::string> matches;
    const long la = static_cast<long>(a.size());
    const long lb = static_cast<long>(b.size());
    long lastEnd = 0;
    long s = modelFind(source, a, 1);
    for (;;) {
        // Stopping once a start marker falls at or before the last end marker found keeps the loop
        // from revisiting text.
        if (s == -1 || s <= lastEnd) break;
        const long e = modelFind(source, b, s + la);
        lastEnd = e;
        // This also catches a missing end marker, since -1 is never above s.
        if (e <= s) break;
        const long n = modelFind(source, a, s + la);
        // The next start marker after s, if it lies before the end marker, takes over: for "[x[y]"
        // with "[" and "]", s moves from 1 to 3 and the match is "y".
        if (n > s && n < e) s = n;
        const long c = s + la;
        matches.emplace_back(
            e > c ? source.substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(e - c))
                  : std::string_view());
        if (!all) break;
        // The next search begins after the end marker just used.
        s = modelFind(source, a, e + lb);
    }
    return matches;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool all = input.ConsumeBool();
    // The range reaches below 1 and past short sources, so both of modelFind's edge cases are
    // exercised.
    const int from = input.ConsumeIntegralInRange<int>(-2, 300);
    const std::string startMarker = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 6));
    const std::string endMarker = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 6));
    const std::string source = input.ConsumeRemainingBytesAsString();

    for (const std::string& pattern : {startMarker, endMarker}) {
        if (zanbo::findText(source, pattern, from) != modelFind(source, pattern, from)) abort();
    }

    // Stale members must go: the list is emptied before the first match goes in.
    zanbo::TextList matches = {"stale"};
    const zanbo::Text first = zanbo::extractBetween(source, startMarker, endMarker, matches, all);
    const std::vector<std::string> expected = modelExtract(source, startMarker, endMarker, all);
    if (matches != expected) abort();
    if (first != (expected.empty() ? std::string() : expected.front())) abort();
    if (!all && matches.size() > 1) abort();
    for (const zanbo::Text& match : matches) {
        if (source.find(match) == std::string::npos) abort();
    }
    return 0;
}
