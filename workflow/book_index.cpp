/*
 * Takes title and author from their first marked spans, and chapter links and titles only from
 * inside the chapter block; the two lists are cut separately, so their counts may differ.
 */
#include "workflow/book_index.h"

#include "text/marker_extraction.h"
#include "workflow/site_markers.h"

namespace zanbo {

BookIndex parseBookIndex(const Text& page) {
    const SiteMarkers& site = siteMarkers();
    BookIndex index;
    index.title = extractFirst(page, site.titleStart, site.titleEnd);
    index.author = extractFirst(page, site.authorStart, site.authorEnd);
    const Text block = extractFirst(page, site.chapterBlockStart, site.chapterBlockEnd);
    index.chapterLinks = extractAll(block, site.linkStart, site.linkEnd);
    index.chapterTitles = extractAll(block, site.chapterTitleStart, site.chapterTitleEnd);
    return index;
}

}  // namespace zanbo
