#include "workflow/chapter_outcome.h"

#include "workflow/chapter_placeholder.h"

namespace zanbo {

ChapterOutcome chapterOutcomeOf(const FetchedPage& fetched) {
    if (isPlaceholderChapter(fetched.text)) return {ChapterOutcome::Kind::Placeholder};
    if (!fetched.text.empty()) return {};
    if (fetched.outcome.kind != FetchOutcome::Kind::Done) {
        return {ChapterOutcome::Kind::FetchFailed, fetched.outcome};
    }
    return {ChapterOutcome::Kind::NoChapterText};
}

}  // namespace zanbo
