/*
 * Finds the pieces of a GBK text that lie between a start marker and an end marker. Positions come
 * from findText, which counts bytes from 1, and they become 0-based offsets only when a piece is
 * cut out. collectBetween does all the scanning into a caller's list. extractBetween fills that
 * list and returns a copy of its first piece, extractFirst moves the first piece out of a local
 * list, and extractAll returns the whole list.
 */
#include "text/marker_extraction.h"

#include <utility>

#include "text/text_search.h"

namespace zanbo {

namespace {

void collectBetween(std::string_view source, std::string_view startMarker,
                    std::string_view endMarker, TextList& matches, bool all) {
    matches.clear();
    const int startLength = static_cast<int>(startMarker.size());
    const int endLength = static_cast<int>(endMarker.size());
    int lastEnd = 0;
    int start = findText(source, startMarker, 1);
    for (;;) {
        // The loop ends when no start marker is left, or when a search gives a start that is not
        // past the last end marker; the end <= start test below also ends it when no end marker
        // follows.
        if (start == kNotFound || start <= lastEnd) break;
        const int end = findText(source, endMarker, start + startLength);
        lastEnd = end;
        if (end <= start) break;
        const int nested = findText(source, startMarker, start + startLength);
        if (nested > start && nested < end) start = nested;
        const int contentStart = start + startLength;
        if (end > contentStart) {
            // Example: in "a[x]b" with "[" and "]", start is 2, end is 4 and contentStart is 3, so
            // substr(2, 1) gives "x".
            matches.emplace_back(source.substr(static_cast<std::size_t>(contentStart - 1),
                                               static_cast<std::size_t>(end - contentStart)));
        } else {
            matches.emplace_back();
        }
        if (!all) break;
        start = findText(source, startMarker, end + endLength);
    }
}

}  // namespace

Text extractBetween(std::string_view source, std::string_view startMarker,
                    std::string_view endMarker, TextList& matches, bool all) {
    collectBetween(source, startMarker, endMarker, matches, all);
    return matches.empty() ? Text() : matches.front();
}

Text extractFirst(std::string_view source, std::string_view startMarker,
                  std::string_view endMarker) {
    // Taken, not copied: a chapter page's body can be most of a large page.
    TextList first;
    collectBetween(source, startMarker, endMarker, first, false);
    return first.empty() ? Text() : std::move(first.front());
}

TextList extractAll(std::string_view source, std::string_view startMarker,
                    std::string_view endMarker) {
    TextList matches;
    collectBetween(source, startMarker, endMarker, matches, true);
    return matches;
}

}  // namespace zanbo
