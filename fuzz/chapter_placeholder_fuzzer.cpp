// A chapter's converted text, whatever bytes it holds: only a short text that holds one of the
// site's notices is taken for a placeholder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text_search.h"
#include "workflow/chapter_placeholder.h"
#include "workflow/site_markers.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zanbo;
    const Text text(reinterpret_cast<const char*>(data), size);
    const TextList& notices = siteMarkers().placeholderNotices;
    const bool holdsNotice = std::any_of(notices.begin(), notices.end(), [&](const Text& notice) {
        return findText(text, notice, 1) != kNotFound;
    });
    const bool placeholder = isPlaceholderChapter(text);
    if (placeholder) require(holdsNotice && !text.empty());
    // Blanks never make a text longer in characters: padding a placeholder keeps it one.
    if (placeholder) require(isPlaceholderChapter(text + "\r\n\xA1\xA1  "));
    // Past the limit in bytes of one-byte characters, nothing is a placeholder.
    if (holdsNotice) {
        require(!isPlaceholderChapter(text + std::string(2 * kPlaceholderMaxCharacters, 'x')));
    }
    return 0;
}
