#pragma once

#include "text.h"

namespace zanbo {

// The site's page-template markers and the program's messages, as GBK Texts.
struct SiteTexts {
    Text titleStart, titleEnd;
    Text authorStart, authorEnd;
    Text chapterBlockStart, chapterBlockEnd;
    Text linkStart, linkEnd;
    Text chapterTitleStart, chapterTitleEnd;
    Text chapterBodyStart, chapterBodyEnd;

    Text titleLabel, authorLabel;
    Text captionSeparator;
    Text doneMark, failedMark;
    Text preloadFirst, exportDone, exportFailed;
    Text emptyChaptersBefore, emptyChaptersAfter;
    // Begins the line that names the book file when it went elsewhere than the program's folder.
    Text exportedToBefore;
};

// Converted once from this file's UTF-8 literals.
const SiteTexts& siteTexts();

}  // namespace zanbo
