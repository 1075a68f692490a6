// What a chapter row makes of its fetch: a page cut short is no chapter, and a kept copy that
// stood in for a failed refresh is the chapter, with the reason the refresh failed.
#include "workflow/chapter_outcome.h"

#include <gtest/gtest.h>

#include "support/outcome_printing.h"
#include "text/gbk.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

using Kind = ChapterOutcome::Kind;
using Fetch = FetchOutcome::Kind;

// Any failure other than TooLarge turns even arrived text, a placeholder included, into
// FetchFailed. A kept copy (third field true) becomes RefreshFailed with the refresh's failure, or
// counts as a plain chapter when the refresh succeeded.
TEST(ChapterOutcome, FromTheFetchAndItsText) {
    const Text chapter = utf8ToGbk("他笑了。");
    const Text placeholder = utf8ToGbk("章节内容正在手打中，请稍等片刻……");
    const struct {
        const char* name;
        FetchedPage fetched;
        ChapterOutcome expected;
    } cases[] = {
        {"a chapter", {chapter}, {}},
        {"nothing in the markers", {""}, {Kind::NoChapterText}},
        {"a placeholder", {placeholder}, {Kind::Placeholder}},
        {"an error page without the chapter",
         {"", {Fetch::HttpStatus, 404}},
         {Kind::FetchFailed, {Fetch::HttpStatus, 404}}},
        {"a body cut off", {"", {Fetch::BodyCutOff}}, {Kind::FetchFailed, {Fetch::BodyCutOff}}},
        {"part of a page, then a stall",
         {chapter, {Fetch::TimedOut}},
         {Kind::FetchFailed, {Fetch::TimedOut}}},
        {"part of a placeholder, then cut off",
         {placeholder, {Fetch::BodyCutOff}},
         {Kind::FetchFailed, {Fetch::BodyCutOff}}},
        // The cap keeps what arrived up to it.
        {"a page past the size cap", {chapter, {Fetch::TooLarge}}, {}},
        {"the kept copy for a refresh answered 503",
         {chapter, {Fetch::HttpStatus, 503}, true},
         {Kind::RefreshFailed, {Fetch::HttpStatus, 503}}},
        {"the kept copy for a refresh cut off",
         {chapter, {Fetch::BodyCutOff}, true},
         {Kind::RefreshFailed, {Fetch::BodyCutOff}}},
        {"the kept copy", {chapter, {}, true}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const ChapterOutcome outcome = chapterOutcomeOf(row.fetched);
        EXPECT_EQ(outcome.kind, row.expected.kind);
        EXPECT_EQ(outcome.fetch, row.expected.fetch);
        // Only a chapter with text or a kept copy counts as having text; a placeholder and an
        // empty page do not.
        EXPECT_EQ(outcome.hasText(),
                  row.expected.kind == Kind::HasText || row.expected.kind == Kind::RefreshFailed);
    }
}

TEST(ChapterOutcome, ReasonsInWords) {
    // chapterOutcomeText returns GBK, so the result is turned into UTF-8 before searching; the
    // cut-off reason carries an English gloss in parentheses.
    const std::string cutOff =
        gbkToUtf8(chapterOutcomeText({Kind::FetchFailed, {Fetch::BodyCutOff}}));
    EXPECT_NE(cutOff.find("(body cut off)"), std::string::npos) << cutOff;
    // A refresh failure names both that the stored content is kept and the HTTP status, here 503.
    const std::string kept =
        gbkToUtf8(chapterOutcomeText({Kind::RefreshFailed, {Fetch::HttpStatus, 503}}));
    EXPECT_NE(kept.find("刷新失败，沿用已存内容"), std::string::npos) << kept;
    EXPECT_NE(kept.find("HTTP 503"), std::string::npos) << kept;
    // The default outcome, which a fetched chapter gets, has no reason text at all.
    EXPECT_EQ(chapterOutcomeText({}), "");
}

}  // namespace
}  // namespace zanbo
