#pragma once

#include "text/text.h"

namespace zanbo {

// The markers of the site's page templates, as GBK Texts: what is cut out of the index page
// and out of a chapter page.
struct SiteMarkers {
    Text titleStart, titleEnd;
    Text authorStart, authorEnd;
    Text chapterBlockStart, chapterBlockEnd;
    Text linkStart, linkEnd;
    Text chapterTitleStart, chapterTitleEnd;
    Text chapterBodyStart, chapterBodyEnd;
    // What the site shows in place of a chapter it has not typed in yet.
    TextList placeholderNotices;
};

// Converted once from this file's UTF-8 literals.
const SiteMarkers& siteMarkers();

}  // namespace zanbo
