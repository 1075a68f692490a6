// A Preload on a site that pushes back: a 429 and a throttle page sent as a 200 are each a
// failed chapter that says why, never a chapter of the book, and a later Preload fetches them.
#include <gtest/gtest.h>

#include <chrono>

#include "support/book_workflow_fixture.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::BookWorkflowTest;
using test::kDone;
using test::kFailed;
using test::Page;

TEST_F(BookWorkflowTest, ThrottledChaptersAreFailedWithTheirReasonAndFetchedLater) {
    const test::SampleBook sample = test::generatedBook(4);
    loadBook(sample);
    const std::string base = "/book/2/2593/";
    site.serve(base + sample.chapters[1].link,
               Page{.status = 429, .headers = {{"Retry-After", "1"}}, .body = "too fast"});
    site.serve(base + sample.chapters[3].link,
               Page{.headers = {{"Content-Type", "text/html"}},
                    .body = utf8ToGbk("<p>访问太频繁，请稍后再试。</p>")});

    workflow.preloadChapters();

    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kFailed, kDone, kFailed}));
    EXPECT_EQ(workflow.chapterOutcome(1),
              (ChapterOutcome{ChapterOutcome::Kind::FetchFailed,
                              {FetchOutcome::Kind::HttpStatus, 429, 1s}}));
    EXPECT_EQ(view.toolTip(1, 2), utf8ToGbk("HTTP 429，站点要求等待 1 秒 (retry after 1 s)"));
    EXPECT_EQ(workflow.chapterOutcome(3), ChapterOutcome{ChapterOutcome::Kind::NoChapterText});
    EXPECT_TRUE(book.chapterTexts[1].empty());
    EXPECT_TRUE(book.chapterTexts[3].empty());

    test::serveBook(site, sample, base);
    workflow.preloadChapters();
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, kDone, kDone}));
    EXPECT_EQ(book.chapterTexts[3], expectedText(sample, 3));
}

}  // namespace
}  // namespace zanbo
