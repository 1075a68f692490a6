#include "workflow/chapter_outcome.h"

#include "workflow/chapter_placeholder.h"

namespace zanbo {
namespace {

// A transfer that ended before its body did: whatever part of the page came is not the chapter.
bool endedEarly(FetchOutcome::Kind kind) {
    using Kind = FetchOutcome::Kind;
    return kind == Kind::BodyCutOff || kind == Kind::TimedOut || kind == Kind::Cancelled;
}

}  // namespace

ChapterOutcome chapterOutcomeOf(const FetchedPage& fetched) {
    const bool failed = fetched.outcome.kind != FetchOutcome::Kind::Done;
    if (failed && !fetched.text.empty() && fetched.fromStore) {
        return {ChapterOutcome::Kind::RefreshFailed, fetched.outcome};
    }
    if (failed && endedEarly(fetched.outcome.kind)) {
        return {ChapterOutcome::Kind::FetchFailed, fetched.outcome};
    }
    if (isPlaceholderChapter(fetched.text)) return {ChapterOutcome::Kind::Placeholder};
    if (!fetched.text.empty()) return {};
    if (failed) return {ChapterOutcome::Kind::FetchFailed, fetched.outcome};
    return {ChapterOutcome::Kind::NoChapterText};
}

}  // namespace zanbo
