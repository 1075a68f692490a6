#pragma once

#include "fetch/fetch_outcome.h"

namespace zanbo {

// Why a chapter row has the text it has: a row without text says why, so the user can be told.
struct ChapterOutcome {
    enum class Kind : unsigned char {
        // The chapter has its text, or was never fetched.
        HasText,
        // The fetch failed; fetch says how.
        FetchFailed,
        // The page came, but without the chapter's markers or with nothing in them.
        NoChapterText,
        // The page holds only the site's notice that the chapter is not typed in yet.
        Placeholder,
        // The site's answer to a refresh of a kept chapter failed (fetch says how): the chapter
        // has its kept text.
        RefreshFailed,
    };

    Kind kind = Kind::HasText;
    FetchOutcome fetch;

    bool hasText() const { return kind == Kind::HasText || kind == Kind::RefreshFailed; }

    bool operator==(const ChapterOutcome&) const = default;
};

// The outcome of a chapter fetch whose converted text is text.
ChapterOutcome chapterOutcomeOf(const FetchedPage& fetched);

}  // namespace zanbo
