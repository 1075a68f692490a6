/*
 * Covers preloading chapter texts with the shared BookWorkflowTest fixture: how each row's page is
 * fetched and decoded, which rows end up marked failed and why, and how a preload behaves with
 * another press, a closed window or an index load still in progress. Each test first loads the
 * fixture's generated book, then overrides single chapter pages on the test site before calling
 * preloadChapters. Results are read from book.chapterTexts in row order, from column 2 of the fake
 * view, where marks and tooltips land, and from workflow.chapterOutcome.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/book_workflow_fixture.h"
#include "support/bound_socket.h"
#include "support/gzip_builder.h"
#include "text/gbk.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

using test::BookWorkflowTest;
using test::chapterPageAround;
using test::emptyChaptersMessage;
using test::FakeBookView;
using test::kDone;
using test::kExported;
using test::kFailed;
using test::kPreloadFirst;
using test::Page;
using test::SampleBook;

TEST_F(BookWorkflowTest, PreloadKeepsTextsInRowOrderAndMarksEachRow) {
    const SampleBook sample = test::generatedBook(6);
    loadBook(sample);
    // Chapter 1 comes as UTF-8, chapter 2 gzip-compressed unasked, chapter 3 is missing and
    // chapters 4 and 5 are redirected elsewhere: the final answer's character set counts.
    site.serve("/book/2/2593/" + sample.chapters[1].link,
               Page{.headers = {{"Content-Type", "text/html; charset=UTF-8"}},
                    .body = gbkToUtf8(chapterPageOf(sample, 1))});
    // The page is gzip-compressed without the request asking for it; row 2's expected text proves
    // it is inflated anyway.
    site.serve("/book/2/2593/" + sample.chapters[2].link,
               Page{.headers = {{"Content-Encoding", "gzip"}},
                    .body = test::gzipMember(chapterPageOf(sample, 2))});
    site.serve("/book/2/2593/" + sample.chapters[3].link,
               Page{.status = 404, .body = "<html>404 Not Found</html>"});
    // Row 4's answer is an empty 302; its text and UTF-8 charset come from /moved/4.html.
    site.serve("/book/2/2593/" + sample.chapters[4].link,
               Page{.status = 302, .headers = {{"Location", site.url("/moved/4.html")}}});
    site.serve("/moved/4.html", Page{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                     .body = gbkToUtf8(chapterPageOf(sample, 4))});
    site.serve("/book/2/2593/" + sample.chapters[5].link,
               Page{.status = 301,
                    .headers = {{"Content-Type", "text/html; charset=UTF-8"},
                                {"Location", site.url("/moved/5.html")}},
                    .body = "<html>moved</html>"});
    // The 301 carried a UTF-8 charset, but this final page names none and is GBK, so it must be
    // decoded as GBK.
    site.serve("/moved/5.html", Page{.body = chapterPageOf(sample, 5)});

    workflow.preloadChapters();

    ASSERT_EQ(book.chapterTexts.size(), 6u);
    for (std::size_t k : {0u, 1u, 2u, 4u, 5u}) {
        EXPECT_EQ(book.chapterTexts[k], expectedText(sample, k)) << k;
    }
    // Row 3 keeps an empty entry, not a gap, so positions still match rows.
    EXPECT_EQ(book.chapterTexts[3], "");
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, kDone, kFailed, kDone, kDone}));
    // The view is scrolled to each row as it is fetched, 0 through 5 in order.
    EXPECT_EQ(view.scrolledTo, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(view.preloadEnabled);

    // Once the missing chapter answers, a second Preload fetches that row alone.
    test::serveBook(site, sample, "/book/2/2593/");
    // After the re-serve only row 3 lacks text, so exactly one request is expected.
    const std::size_t before = requestCount();
    workflow.preloadChapters();
    EXPECT_EQ(requestCount(), before + 1);
    ASSERT_EQ(book.chapterTexts.size(), 6u);
    EXPECT_EQ(book.chapterTexts[3], expectedText(sample, 3));
    EXPECT_EQ(view.cellText(3, 2), kDone);
}

TEST_F(BookWorkflowTest, ChapterPagesThatGiveNoTextAreMarkedFailedAndCountedEmpty) {
    // Each page has the body markers, or none at all, but nothing to read between them.
    const std::string bodies[] = {
        "",
        "<p></p><!-- 空 --><span> </span>",
        "\n<div><b></b></div>\n",
    };
    const SampleBook sample = test::generatedBook(5);
    loadBook(sample);
    // Rows 1 to 3 have markers around only markup, a comment or whitespace; row 4's page has no
    // markers.
    for (std::size_t k = 0; k < std::size(bodies); ++k) {
        site.serve("/book/2/2593/" + sample.chapters[k + 1].link,
                   Page{.body = chapterPageAround(bodies[k])});
    }
    site.serve("/book/2/2593/" + sample.chapters[4].link,
               Page{.body = "<html><body><p>no body markers</p></body></html>"});

    workflow.preloadChapters();

    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kFailed, kFailed, kFailed, kFailed}));
    EXPECT_EQ(book.chapterTexts, (TextList{expectedText(sample, 0), "", "", "", ""}));
    view.messages.clear();
    // All four failed rows are counted as empty in the export message.
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{emptyChaptersMessage(4)});
}

// A chapter without text says why, as the failed mark's tooltip and to the workflow's caller;
// a row that gets its text on a later Preload loses the reason.
TEST_F(BookWorkflowTest, EachEmptyChapterSaysWhy) {
    const SampleBook sample = test::generatedBook(4);
    loadBook(sample);
    const std::string base = "/book/2/2593/";
    // Row 1 answers 404, row 2 has no body markers, and row 3 redirects to its own address, a loop
    // that ends as TooManyRedirects.
    site.serve(base + sample.chapters[1].link, Page{.status = 404, .body = "gone"});
    site.serve(base + sample.chapters[2].link, Page{.body = "<p>no body markers</p>"});
    site.serve(base + sample.chapters[3].link,
               Page{.status = 302, .headers = {{"Location", base + sample.chapters[3].link}}});

    workflow.preloadChapters();

    using Kind = ChapterOutcome::Kind;
    const ChapterOutcome expected[] = {
        {},
        {Kind::FetchFailed, {FetchOutcome::Kind::HttpStatus, 404}},
        {Kind::NoChapterText},
        {Kind::FetchFailed, {FetchOutcome::Kind::TooManyRedirects}},
    };
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // The outcome kept by the workflow and the tooltip on the mark must give the same reason,
        // with none for row 0.
        EXPECT_EQ(workflow.chapterOutcome(row), expected[row]);
        EXPECT_EQ(view.toolTip(row, 2), chapterOutcomeText(expected[row]));
    }
    EXPECT_EQ(view.toolTip(1, 2), "HTTP 404");
    EXPECT_EQ(view.toolTip(2, 2), utf8ToGbk("页面中没有章节正文 (no chapter text)"));
    EXPECT_TRUE(view.toolTip(0, 2).empty());

    // Re-serving the real pages lets every row succeed; a row that had a reason must drop both its
    // outcome and its tooltip.
    test::serveBook(site, sample, base);
    workflow.preloadChapters();
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, kDone, kDone}));
    EXPECT_EQ(workflow.chapterOutcome(1), ChapterOutcome{});
    EXPECT_TRUE(view.toolTip(1, 2).empty());
}

// The link is appended to the book address as it stands: no "/" is added, and an absolute or
// root-relative link is not resolved. Pages at the resolved addresses must not be the ones read.
TEST_F(BookWorkflowTest, ChapterAddressesJoinTheBookAddressAndTheLinkPlainly) {
    const struct {
        const char* name;
        std::string indexPath;
        std::string link;
        std::string joinedPath;
        std::string resolvedPath;
    } cases[] = {
        {"no slash after the book address", "/book/2593", "7.html", "/book/25937.html",
         "/book/7.html"},
        {"root-relative link", "/book/2593/", "/7.html", "/book/2593//7.html", "/7.html"},
        {"absolute link", "/book/2593/", site.url("/other/7.html"),
         "/book/2593/" + site.url("/other/7.html"), "/other/7.html"},
    };
    // Worked case: /book/2593 plus 7.html is fetched as /book/25937.html, which serves joined;
    // /book/7.html would have served resolved.
    for (const auto& c : cases) {
        site.serve(c.indexPath, Page{.body = "<h1>T</h1>" + utf8ToGbk("<p>作者：A</p>") +
                                             utf8ToGbk("<!--[这里可以写章节头部Html]-->") +
                                             "<a href=\"" + c.link + "\">One</a>" +
                                             utf8ToGbk("<!--[这里可以写章节尾部Html]-->")});
        site.serve(c.joinedPath, Page{.body = chapterPageAround("joined")});
        site.serve(c.resolvedPath, Page{.body = chapterPageAround("resolved")});
        FakeBookView caseView;
        BookState caseBook{.bookUrl = site.url(c.indexPath)};
        BookWorkflow caseWorkflow(caseBook, caseView, session, exportDirectory.path());
        caseWorkflow.loadBookIndex();
        ASSERT_EQ(caseView.column(1), std::vector<Text>{c.link}) << c.name;
        caseWorkflow.preloadChapters();
        EXPECT_EQ(caseBook.chapterTexts, TextList{"joined"}) << c.name;
        EXPECT_EQ(caseView.column(2), std::vector<Text>{kDone}) << c.name;
    }
}

TEST_F(BookWorkflowTest, PreloadPressedDuringPreloadDoesNothing) {
    const SampleBook sample = test::generatedBook(4);
    loadBook(sample);
    const std::size_t before = requestCount();
    int nestedPresses = 0;
    view.whileFetching = [&] {
        // The button is disabled for every fetch; the single nested press made in the first wait
        // must send no request, so 4 chapters cost 4 requests.
        EXPECT_FALSE(view.preloadEnabled);
        if (nestedPresses++ == 0) workflow.preloadChapters();
    };
    workflow.preloadChapters();
    EXPECT_EQ(requestCount(), before + 4);
    ASSERT_EQ(book.chapterTexts.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(book.chapterTexts[k], expectedText(sample, k));
    EXPECT_TRUE(view.preloadEnabled);
}

TEST_F(BookWorkflowTest, PreloadStopsOnceTheWindowHasClosed) {
    const SampleBook sample = test::generatedBook(5);
    loadBook(sample);
    // The window closes while the second chapter's request waits for its answer; the third
    // chapter's request, queued behind it, must not go out.
    // The answer outlives this test's body, so it owns what it uses.
    auto secondAsked = std::make_shared<std::promise<void>>();
    std::future<void> secondArrived = secondAsked->get_future();
    site.serve("/book/2/2593/" + sample.chapters[1].link,
               [secondAsked, page = chapterPageOf(sample, 1)](const std::string&) {
                   secondAsked->set_value();
                   std::this_thread::sleep_for(std::chrono::milliseconds(200));
                   return Page{.body = page};
               });
    const std::size_t before = requestCount();
    int fetches = 0;
    view.whileFetching = [&] {
        if (++fetches != 2) return;
        // On the second fetch, wait up to 10 s for the server to have the request, then mark the
        // window closed.
        ASSERT_EQ(secondArrived.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        view.closed = true;
    };
    workflow.preloadChapters();
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(requestCount(), before + 2);
    // Row 1's late answer is discarded, and rows 2 to 4 get no slot at all.
    ASSERT_EQ(book.chapterTexts.size(), 2u);
    EXPECT_EQ(book.chapterTexts[0], expectedText(sample, 0));
    EXPECT_EQ(book.chapterTexts[1], "");
}

TEST_F(BookWorkflowTest, PreloadDuringIndexLoadHandlesThePresentRowsAndALaterOneTheRest) {
    const SampleBook sample = test::generatedBook(5);
    // While the index is still loading, a preload run with exactly 2 rows on the view fetches only
    // those rows.
    view.onPendingEvents = [&] {
        if (view.rowCount() == 2) workflow.preloadChapters();
    };
    loadBook(sample);
    EXPECT_EQ(book.chapterTexts.size(), 2u);
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, "", "", ""}));

    // The next press fills rows 2 to 4, taking chapterTexts from 2 entries to 5.
    workflow.preloadChapters();
    ASSERT_EQ(book.chapterTexts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(book.chapterTexts[k], expectedText(sample, k));
}

}  // namespace
}  // namespace zanbo
