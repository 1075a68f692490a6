/*
 * Exercises BookWorkflow against a local test site: loading a book index into a fake view,
 * preloading each chapter's text, showing the current row's text and exporting the book to a text
 * file. The fixture serves a generated book at one address. Tests then drive the workflow through
 * the view's hooks (whileFetching, onPendingEvents, closed) to press buttons or close the window
 * while a request is in flight. Chapter texts live in BookState in row order and the marks land in
 * the view's column 2. Export refuses until chapterTexts has an entry for every row.
 */
#include "workflow/book_workflow.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/closed_port.h"
#include "support/fake_book_view.h"
#include "support/gzip_builder.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

using test::FakeBookView;
using test::Page;
using test::SampleBook;

// Marks and messages are compared as the view receives them, in GBK, so each is converted from the
// UTF-8 source text.
const Text kDone = utf8ToGbk("√");
const Text kFailed = utf8ToGbk("×");
const Text kPreloadFirst = utf8ToGbk("请先预载,再导出!");
const Text kExported = utf8ToGbk("导出成功!");

// For count 4 this is the success message, a CRLF and a sentence carrying the digit 4; digits are
// ASCII bytes and read the same in GBK.
Text emptyChaptersMessage(int count) {
    return kExported + utf8ToGbk("\r\n其中") + std::to_string(count) +
           utf8ToGbk("章内容为空,可再次预载后重新导出。");
}

// A chapter page of the site's template around body.
Text chapterPageAround(const std::string& body) {
    // Only body goes through utf8ToGbk; the surrounding markup is ASCII and identical in both
    // encodings.
    return "<html><body><div id=\"content\">" + utf8ToGbk(body) +
           "<script>read2();</script></div></body></html>";
}

// Members are built in declaration order, so site exists before the constructor body asks it for
// the book address, and workflow, declared last, is bound to the already built book, view, session
// and export directory.
class BookWorkflowTest : public ::testing::Test {
protected:
    BookWorkflowTest() { book.bookUrl = site.url("/book/2/2593/"); }

    // Serves the sample book and loads its index.
    void loadBook(const SampleBook& sample) {
        // This path must match the one the constructor stored in book.bookUrl, or the index would
        // be fetched from an address nothing is served at.
        test::serveBook(site, sample, "/book/2/2593/");
        workflow.loadBookIndex();
    }

    Text chapterPageOf(const SampleBook& sample, std::size_t index) const {
        return test::chapterPage(sample, sample.chapters[index]);
    }
    Text expectedText(const SampleBook& sample, std::size_t index) const {
        return test::expectedChapterText(sample.chapters[index]);
    }
    // Counts every request the site has received, so a test can prove that a second preload or a
    // nested press sent no extra fetches.
    std::size_t requestCount() const { return site.requestHeads().size(); }

    test::TestSite site;
    test::TempDir exportDirectory;
    FakeBookView view;
    BookState book;
    FetchSession session{std::filesystem::path()};
    BookWorkflow workflow{book, view, session, exportDirectory.path()};
};

TEST_F(BookWorkflowTest, IndexGivesMessageCaptionAndRows) {
    const SampleBook sample = test::generatedBook(3);
    loadBook(sample);

    const Text title = utf8ToGbk(sample.title), author = utf8ToGbk(sample.author);
    EXPECT_EQ(book.bookTitle, title);
    EXPECT_EQ(book.bookAuthor, author);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], utf8ToGbk("书名：") + title + utf8ToGbk("\r\n作者：") + author);
    EXPECT_EQ(view.caption, title + "-" + author);
    ASSERT_EQ(view.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const auto& chapter = sample.chapters[static_cast<std::size_t>(row)];
        EXPECT_EQ(view.cellText(row, 0), utf8ToGbk(chapter.title));
        EXPECT_EQ(view.cellText(row, 1), chapter.link);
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
    for (const auto& c : cases) {
        FakeBookView caseView;
        BookState caseBook{.bookUrl =
                               c.unreachable ? closedPort.url("/shape/") : site.url("/shape/")};
        site.serve("/shape/", Page{.body = c.page});
        BookWorkflow(caseBook, caseView, session, exportDirectory.path()).loadBookIndex();
        EXPECT_EQ(caseView.messages, std::vector<Text>{c.message}) << c.name;
        EXPECT_EQ(caseView.caption, c.caption) << c.name;
        EXPECT_EQ(caseView.rows, c.rows) << c.name;
    }
}

TEST_F(BookWorkflowTest, PreloadKeepsTextsInRowOrderAndMarksEachRow) {
    const SampleBook sample = test::generatedBook(6);
    loadBook(sample);
    // Chapter 1 comes as UTF-8, chapter 2 gzip-compressed unasked, chapter 3 is missing and
    // chapters 4 and 5 are redirected elsewhere: the final answer's character set counts.
    site.serve("/book/2/2593/" + sample.chapters[1].link,
               Page{.headers = {{"Content-Type", "text/html; charset=UTF-8"}},
                    .body = gbkToUtf8(chapterPageOf(sample, 1))});
    // The body is compressed although the request did not ask for it; row 2's expected text shows
    // it is inflated anyway.
    site.serve("/book/2/2593/" + sample.chapters[2].link,
               Page{.headers = {{"Content-Encoding", "gzip"}},
                    .body = test::gzipMember(chapterPageOf(sample, 2))});
    site.serve("/book/2/2593/" + sample.chapters[3].link,
               Page{.status = 404, .body = "<html>404 Not Found</html>"});
    // This 302 has no body of its own; row 4's text and its UTF-8 charset come from /moved/4.html.
    site.serve("/book/2/2593/" + sample.chapters[4].link,
               Page{.status = 302, .headers = {{"Location", site.url("/moved/4.html")}}});
    site.serve("/moved/4.html", Page{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                     .body = gbkToUtf8(chapterPageOf(sample, 4))});
    site.serve("/book/2/2593/" + sample.chapters[5].link,
               Page{.status = 301,
                    .headers = {{"Content-Type", "text/html; charset=UTF-8"},
                                {"Location", site.url("/moved/5.html")}},
                    .body = "<html>moved</html>"});
    // The 301 said UTF-8, but this final answer names no charset and is GBK, so it must be decoded
    // as GBK.
    site.serve("/moved/5.html", Page{.body = chapterPageOf(sample, 5)});

    workflow.preloadChapters();

    // A failed row still takes a slot, an empty string, so entry k of chapterTexts always belongs
    // to row k.
    ASSERT_EQ(book.chapterTexts.size(), 6u);
    for (std::size_t k : {0u, 1u, 2u, 4u, 5u}) {
        EXPECT_EQ(book.chapterTexts[k], expectedText(sample, k)) << k;
    }
    EXPECT_EQ(book.chapterTexts[3], "");
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, kDone, kFailed, kDone, kDone}));
    // Each row is scrolled to as it is fetched, 0 through 5 in order, and the button is enabled
    // again afterwards.
    EXPECT_EQ(view.scrolledTo, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(view.preloadEnabled);

    // Once the missing chapter answers, a second Preload fetches that row alone.
    test::serveBook(site, sample, "/book/2/2593/");
    // Re-serving the book makes chapter 3 answer; rows 0 to 2, 4 and 5 already hold text and must
    // not be fetched again, hence exactly one new request.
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
    // Rows 1 to 3 get the template with only markup, a comment or whitespace between the markers,
    // and row 4 a page without the markers; row 0 keeps its normal page.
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
    // Export still succeeds, but its message counts the 4 rows whose text is empty.
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{emptyChaptersMessage(4)});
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
    // Worked example for the first case: the book address ends in /book/2593 and the link 7.html,
    // so the page is fetched from /book/25937.html, which serves joined; /book/7.html, the
    // resolved address, serves resolved instead.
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
        // The link column keeps the href exactly as written on the index page, before any joining.
        ASSERT_EQ(caseView.column(1), std::vector<Text>{c.link}) << c.name;
        caseWorkflow.preloadChapters();
        EXPECT_EQ(caseBook.chapterTexts, TextList{"joined"}) << c.name;
        EXPECT_EQ(caseView.column(2), std::vector<Text>{kDone}) << c.name;
    }
}

TEST_F(BookWorkflowTest, ExportPressedWhilePreloadWaitsRefusesUntilEveryRowHasItsText) {
    const SampleBook sample = test::generatedBook(3);
    loadBook(sample);
    view.messages.clear();
    const auto file = exportDirectory.path() / (sample.title + ".txt");
    // Pressed in each chapter's wait: at the second and third press some rows have their
    // texts and the rest do not.
    int presses = 0;
    // The hook runs once per chapter request while it waits, so Export is pressed mid-preload with
    // 0, 1 and then 2 of the 3 texts stored.
    view.whileFetching = [&] {
        ++presses;
        workflow.exportBook();
    };
    workflow.preloadChapters();
    EXPECT_EQ(presses, 3);
    // Each press is refused on its own, so the refusal appears 3 times and no partial file is
    // written.
    EXPECT_EQ(view.messages, std::vector<Text>(3, kPreloadFirst));
    EXPECT_FALSE(std::filesystem::exists(file));

    view.whileFetching = nullptr;
    view.messages.clear();
    // With the hook cleared and all 3 texts stored, the same export now writes the whole book.
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{kExported});
    EXPECT_EQ(test::readFile(file), test::expectedBookFile(sample));
}

TEST_F(BookWorkflowTest, PreloadPressedDuringPreloadDoesNothing) {
    const SampleBook sample = test::generatedBook(4);
    loadBook(sample);
    const std::size_t before = requestCount();
    int nestedPresses = 0;
    // The button is disabled during every fetch, and the one nested call made in the first wait
    // must return without starting requests of its own.
    view.whileFetching = [&] {
        EXPECT_FALSE(view.preloadEnabled);
        if (nestedPresses++ == 0) workflow.preloadChapters();
    };
    workflow.preloadChapters();
    // 4 chapters cost 4 requests: the nested press added none and cut nothing short.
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
        // On the second fetch the hook waits for the server to have the request before closing the
        // window; the 10 s limit keeps a lost request from hanging the test.
        ASSERT_EQ(secondArrived.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        view.closed = true;
    };
    workflow.preloadChapters();
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(requestCount(), before + 2);
    // Only two slots exist: row 1's late answer is dropped, leaving an empty string, and rows 2 to
    // 4 are never reached.
    ASSERT_EQ(book.chapterTexts.size(), 2u);
    EXPECT_EQ(book.chapterTexts[0], expectedText(sample, 0));
    EXPECT_EQ(book.chapterTexts[1], "");
}

TEST_F(BookWorkflowTest, PreloadDuringIndexLoadHandlesThePresentRowsAndALaterOneTheRest) {
    const SampleBook sample = test::generatedBook(5);
    // This hook fires while the index is still being filled in; a preload started while exactly 2
    // rows are present can see only those rows.
    view.onPendingEvents = [&] {
        if (view.rowCount() == 2) workflow.preloadChapters();
    };
    loadBook(sample);
    EXPECT_EQ(book.chapterTexts.size(), 2u);
    EXPECT_EQ(view.column(2), (std::vector<Text>{kDone, kDone, "", "", ""}));

    // A later press fills rows 2 to 4, extends chapterTexts from 2 entries to 5 and leaves the
    // first two texts unchanged.
    workflow.preloadChapters();
    ASSERT_EQ(book.chapterTexts.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(book.chapterTexts[k], expectedText(sample, k));
}

TEST_F(BookWorkflowTest, ViewShowsTheTextOfTheCurrentRowOnly) {
    // A current row of -1, and rows 3 and 4 past the three stored texts, each show nothing; a row
    // with a text posts exactly that text as one message.
    view.rows.resize(5);
    book.chapterTexts = {"one", "two", "three"};
    const struct {
        int current;
        std::vector<Text> shown;
    } cases[] = {{-1, {}}, {0, {"one"}}, {2, {"three"}}, {3, {}}, {4, {}}};
    for (const auto& c : cases) {
        view.messages.clear();
        view.current = c.current;
        workflow.showChapterText();
        EXPECT_EQ(view.messages, c.shown) << c.current;
    }
}

TEST_F(BookWorkflowTest, ViewBeforePreloadShowsNothing) {
    loadBook(test::generatedBook(2));
    view.messages.clear();
    // Row 0 exists after the index load, but chapterTexts is still empty, so there is nothing to
    // show.
    view.current = 0;
    workflow.showChapterText();
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(BookWorkflowTest, ExportWritesTheWholeBookTwiceAlike) {
    const SampleBook sample = test::generatedBook(3);
    loadBook(sample);
    workflow.preloadChapters();
    view.messages.clear();
    const auto file = exportDirectory.path() / (sample.title + ".txt");

    workflow.exportBook();
    const std::string first = test::readFile(file);
    EXPECT_EQ(first, test::expectedBookFile(sample));
    // The file opens with the three CRLFs that come before the first chapter title.
    EXPECT_EQ(first.substr(0, 6), "\r\n\r\n\r\n");
    // A second export rewrites the file instead of appending to it, so its bytes equal the first
    // export's.
    workflow.exportBook();
    EXPECT_EQ(test::readFile(file), first);
    EXPECT_EQ(view.messages, std::vector<Text>(2, kExported));
}

TEST_F(BookWorkflowTest, ExportOutcomes) {
    using Row = FakeBookView::Row;
    const Row c1{"c1", "1.html", ""}, c2{"c2", "2.html", ""}, c3{"c3", "3.html", ""};
    // One chapter in the file is three CRLFs, its title, three CRLFs, then its text; this is the
    // form for a chapter titled c with an empty text.
    const Text emptyChapter = "\r\n\r\n\r\nc\r\n\r\n\r\n";
    // Export refuses while chapterTexts has fewer entries than rows (0 of 1, 2 of 3). With 0 rows
    // and 0 texts it writes an empty file named only .txt. Both slashes in ../a/b\c become
    // underscores, so .._a_b_c.txt stays inside the directory.
    const struct {
        const char* name;
        Text title;
        std::vector<Row> rows;
        TextList chapterTexts;
        std::string fileName;  // empty: no file is written
        Text fileBytes;
        Text message;
        bool intoAFile = false;  // the export directory is a plain file
    } cases[] = {
        {"no texts", "T", {c1}, {}, "", "", kPreloadFirst},
        {"some rows without texts", "T", {c1, c2, c3}, {"one", "two"}, "", "", kPreloadFirst},
        {"no rows, no texts", "", {}, {}, ".txt", "", kExported},
        {"an empty chapter still gets its title",
         "T",
         {c1, c2},
         {"one", ""},
         "T.txt",
         "\r\n\r\n\r\nc1\r\n\r\n\r\none\r\n\r\n\r\nc2\r\n\r\n\r\n",
         emptyChaptersMessage(1)},
        {"every empty chapter is counted",
         "T",
         {c1, c2, c3},
         {"", "two", ""},
         "T.txt",
         "\r\n\r\n\r\nc1\r\n\r\n\r\n\r\n\r\n\r\nc2\r\n\r\n\r\ntwo\r\n\r\n\r\nc3\r\n\r\n\r\n",
         emptyChaptersMessage(2)},
        {"a count of two digits", "T", std::vector<Row>(12, Row{"c", "1.html", ""}), TextList(12),
         "T.txt",
         [&] {
             Text bytes;
             for (int k = 0; k < 12; ++k) bytes += emptyChapter;
             return bytes;
         }(),
         emptyChaptersMessage(12)},
        {"a title cannot climb out", "../a/b\\c", {}, {}, ".._a_b_c.txt", "", kExported},
        {"unusable directory", "T", {c1}, {"one"}, "", "", utf8ToGbk("导出失败!"), true},
    };
    // Each case exports into a fresh directory and lists it afterwards, so a stray file shows up
    // as a mismatch; at most one file is expected per case, so the listing order cannot matter.
    for (const auto& c : cases) {
        test::TempDir directory;
        std::filesystem::path exportTo = directory.path();
        std::vector<std::string> expectedFiles;
        // In the unusable case the export path is a plain file holding x; export must fail with
        // its message and leave that file untouched.
        if (c.intoAFile) {
            exportTo /= "file";
            test::writeFile(exportTo, "x");
            expectedFiles.push_back("file");
        }
        if (!c.fileName.empty()) expectedFiles.push_back(c.fileName);
        FakeBookView caseView;
        // The chapter titles written to the file come from the view's rows; the book supplies only
        // its title and the texts.
        caseView.rows = c.rows;
        BookState caseBook{.bookTitle = c.title, .chapterTexts = c.chapterTexts};
        BookWorkflow(caseBook, caseView, session, exportTo).exportBook();
        EXPECT_EQ(caseView.messages, std::vector<Text>{c.message}) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            files.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(files, expectedFiles) << c.name;
        if (!c.fileName.empty()) {
            EXPECT_EQ(test::readFile(directory.path() / c.fileName), c.fileBytes) << c.name;
        }
        if (c.intoAFile) {
            EXPECT_EQ(test::readFile(exportTo), "x") << c.name;
        }
    }
}

}  // namespace
}  // namespace zanbo
