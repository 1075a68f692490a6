/*
 * Checks what loading a book index yields: the book's title and author in GBK, one message naming
 * both, a window caption joined with a dash, and one row per chapter anchor found between the head
 * and tail comment markers. The first test reads a generated book served by the fixture. The
 * second serves hand-made pages at one address and reads each through a fresh view, book and
 * workflow, so no earlier case's rows or messages carry over.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/book_workflow_fixture.h"
#include "support/bound_socket.h"
#include "support/gzip_builder.h"
#include "text/gbk.h"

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

TEST_F(BookWorkflowTest, IndexGivesMessageCaptionAndRows) {
    const SampleBook sample = test::generatedBook(3);
    loadBook(sample);

    const Text title = utf8ToGbk(sample.title), author = utf8ToGbk(sample.author);
    EXPECT_EQ(book.bookTitle, title);
    EXPECT_EQ(book.bookAuthor, author);
    ASSERT_EQ(view.messages.size(), 1u);
    // The message separates title and author with a CRLF, while the caption checked next joins
    // them with a bare dash.
    EXPECT_EQ(view.messages[0], utf8ToGbk("书名：") + title + utf8ToGbk("\r\n作者：") + author);
    EXPECT_EQ(view.caption, title + "-" + author);
    ASSERT_EQ(view.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const auto& chapter = sample.chapters[static_cast<std::size_t>(row)];
        EXPECT_EQ(view.cellText(row, 0), utf8ToGbk(chapter.title));
        EXPECT_EQ(view.cellText(row, 1), chapter.link);
        // Column 2 holds the preload mark, which stays empty because loading the index fetches no
        // chapter, so no text is kept either.
        EXPECT_EQ(view.cellText(row, 2), "");
    }
    EXPECT_TRUE(book.chapterTexts.empty());
}

TEST_F(BookWorkflowTest, IndexPagesOfOtherShapes) {
    const Text head = utf8ToGbk("<!--[这里可以写章节头部Html]-->");
    const Text tail = utf8ToGbk("<!--[这里可以写章节尾部Html]-->");
    const Text author = utf8ToGbk("<p>作者：A</p>");
    const test::ClosedPort closedPort;
    const struct {
        const char* name;
        Text page;
        Text message;
        Text caption;
        std::vector<FakeBookView::Row> rows;
        bool unreachable = false;  // the index address refuses connections
    } cases[] = {
        {"no block markers",
         "<h1>T</h1>" + author + "<a href=\"1.html\">One</a>",
         utf8ToGbk("书名：T\r\n作者：A"),
         "T-A",
         {}},
        {"block without anchors",
         "<h1>T</h1>" + author + head + "<p>none</p>" + tail,
         utf8ToGbk("书名：T\r\n作者：A"),
         "T-A",
         {}},
        {"wrapped anchors and a single-quoted href",
         "<h1>T</h1>" + author + head + "<dd class=\"c\"><a href=\"1.html\">One</a></dd>" +
             "<dd class=\"c\"><a href='2.html'>Two</a></dd>" + tail,
         utf8ToGbk("书名：T\r\n作者：A"),
         "T-A",
         {{"One", "1.html", ""}, {"<a href='2.html'>Two", "", ""}}},
        {"nothing on the page", "", utf8ToGbk("书名：\r\n作者："), "-", {}},
        {"failed fetch",
         "<h1>T</h1>" + author + head + "<a href=\"1.html\">One</a>" + tail,
         utf8ToGbk("书名：\r\n作者："),
         "-",
         {},
         true},
        {"an author without its own end runs to the next one, a title with a dash",
         "<h1>T-1</h1>" + utf8ToGbk("<p>作者：A<br>B</div><p>C</p>") + head +
             "<a href=\"1.html\">One</a>" + tail,
         utf8ToGbk("书名：T-1\r\n作者：A<br>B</div><p>C"),
         "T-1-A<br>B</div><p>C",
         {{"One", "1.html", ""}}},
    };
    // The unreachable case still serves a page at /shape/, so its empty message and caption come
    // from the refused connection and not from an unserved page.
    for (const auto& c : cases) {
        FakeBookView caseView;
        BookState caseBook{.bookUrl =
                               c.unreachable ? closedPort.url("/shape/") : site.url("/shape/")};
        site.serve("/shape/", Page{.body = c.page});
        BookWorkflow(caseBook, caseView, session, exportDirectory.path()).loadBookIndex();
        // Exactly one message is expected even when nothing is found or the fetch fails: the two
        // labels are then followed by empty values.
        EXPECT_EQ(caseView.messages, std::vector<Text>{c.message}) << c.name;
        EXPECT_EQ(caseView.caption, c.caption) << c.name;
        EXPECT_EQ(caseView.rows, c.rows) << c.name;
    }
}

}  // namespace
}  // namespace zanbo
