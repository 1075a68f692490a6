#pragma once

#include "text/text.h"
#include "workflow/chapter_outcome.h"

namespace zanbo {

// What the program says to its user: message boxes, the caption and the list's marks, as GBK
// Texts.
struct UserMessages {
    Text titleLabel, authorLabel;
    Text captionSeparator;
    Text doneMark, failedMark;
    Text preloadFirst, exportDone, exportFailed;
    Text emptyChaptersBefore, emptyChaptersAfter;
    // Begins the line that names the book file when it went elsewhere than the program's folder.
    Text exportedToBefore;
};

// Converted once from this file's UTF-8 literals.
const UserMessages& userMessages();

// Why a chapter has no text, in a few words; empty for a chapter that has its text, except one
// that has its kept text because its refresh failed, which says why. Each names the reason in
// English too, as it is searched for and reported.
Text chapterOutcomeText(const ChapterOutcome& outcome);

}  // namespace zanbo
