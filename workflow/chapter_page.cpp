#include "workflow/chapter_page.h"

#include "html/html_to_text.h"
#include "text/marker_extraction.h"
#include "workflow/chapter_placeholder.h"
#include "workflow/paragraph_indents.h"
#include "workflow/site_markers.h"

namespace zanbo {
namespace {

// What a chapter page's text is kept under beside the page, so that a kept chapter is not
// converted again on every run. Raise the number when a change makes the same page give another
// text; a new release changes the name as well.
constexpr char kChapterTextName[] = "chapter text 1, zanbo " ZANBO_VERSION;

}  // namespace

PageFetchOptions chapterFetchOptions(bool refresh) {
    const auto chapterText = [&site = siteMarkers()](Text page) {
        Text body = extractFirst(page, site.chapterBodyStart, site.chapterBodyEnd);
        // A huge page is not held through the conversion beside its own body.
        Text().swap(page);
        return collapseParagraphIndents(htmlToTextReleasing(std::move(body)));
    };
    // An empty or placeholder page would stand in for the chapter while it stays kept.
    const auto isChapter = [](const Text& text) {
        return !text.empty() && !isPlaceholderChapter(text);
    };
    return PageFetchOptions{.conversion = chapterText,
                            .conversionName = kChapterTextName,
                            .chapterPage = true,
                            .revalidate = refresh,
                            .mayKeep = isChapter};
}

}  // namespace zanbo
