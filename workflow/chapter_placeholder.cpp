/*
 * Decides whether a converted chapter text is only the site's notice that the chapter is not typed
 * in yet: a text short enough, counted in characters with blanks left out, that holds any of the
 * site's placeholder notices.
 */
#include "workflow/chapter_placeholder.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/text_search.h"
#include "workflow/site_markers.h"

namespace zanbo {
namespace {

constexpr char kFullWidthBlank[] = "\xA1\xA1";

// Stops counting at limit: a long chapter is no placeholder, whatever it quotes.
bool hasFewerCharactersThan(const Text& text, int limit) {
    int characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A lead byte as the text's last byte is counted as a one-byte character.
        const bool twoBytes = isLeadByte(text[at]) && at + 1 < text.size();
        const bool blank =
            twoBytes ? text.compare(at, 2, kFullWidthBlank) == 0 : isCSpace(text[at]);
        at += twoBytes ? 2 : 1;
        // With limit 200, the 200th non-blank character returns false at once, so a long chapter
        // is never read to its end.
        if (!blank && ++characters >= limit) return false;
    }
    return true;
}

}  // namespace

bool isPlaceholderChapter(const Text& text) {
    if (text.empty() || !hasFewerCharactersThan(text, kPlaceholderMaxCharacters)) return false;
    const TextList& notices = siteMarkers().placeholderNotices;
    return std::any_of(notices.begin(), notices.end(),
                       [&](const Text& notice) { return findText(text, notice, 1) != kNotFound; });
}

}  // namespace zanbo
