/*
 * Tests the book workflow's export and chapter-view actions through a fixture that loads a book,
 * serves it from a fake site and records what a fake view shows. Export is refused with the
 * preload-first message while any row lacks its text; otherwise it writes the book to a file named
 * after its title. The view shows only the current row's text. A table test builds its own book,
 * view and workflow per case to check file names, bytes and messages.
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

TEST_F(BookWorkflowTest, ExportPressedWhilePreloadWaitsRefusesUntilEveryRowHasItsText) {
    const SampleBook sample = test::generatedBook(3);
    loadBook(sample);
    view.messages.clear();
    const auto file = exportDirectory.path() / (sample.title + ".txt");
    // Pressed in each chapter's wait: at the second and third press some rows have their
    // texts and the rest do not.
    int presses = 0;
    // The fake view calls this hook while a chapter fetch waits, so exportBook runs in the middle
    // of the preload.
    view.whileFetching = [&] {
        ++presses;
        workflow.exportBook();
    };
    workflow.preloadChapters();
    // Three chapters give three presses, each refused with no file made, so a partly loaded book
    // never reaches disk.
    EXPECT_EQ(presses, 3);
    EXPECT_EQ(view.messages, std::vector<Text>(3, kPreloadFirst));
    EXPECT_FALSE(std::filesystem::exists(file));

    // Clearing the hook keeps it from firing during the later export, which now finds every text
    // and succeeds.
    view.whileFetching = nullptr;
    view.messages.clear();
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{kExported});
    EXPECT_EQ(test::readFile(file), test::expectedBookFile(sample));
}

TEST_F(BookWorkflowTest, ViewShowsTheTextOfTheCurrentRowOnly) {
    view.rows.resize(5);
    book.chapterTexts = {"one", "two", "three"};
    // Five rows but three texts: -1 (no current row), 3 and 4 (rows past the texts) show nothing,
    // while 0 and 2 show their own text.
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

// Loading a book gives rows but no texts, so even a valid current row shows nothing.
TEST_F(BookWorkflowTest, ViewBeforePreloadShowsNothing) {
    loadBook(test::generatedBook(2));
    view.messages.clear();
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
    EXPECT_EQ(first.substr(0, 6), "\r\n\r\n\r\n");
    // The second export gives the same bytes, so the file is replaced, not appended to.
    workflow.exportBook();
    EXPECT_EQ(test::readFile(file), first);
    EXPECT_EQ(view.messages, std::vector<Text>(2, kExported));
}

TEST_F(BookWorkflowTest, ExportOutcomes) {
    using Row = FakeBookView::Row;
    const Row c1{"c1", "1.html", ""}, c2{"c2", "2.html", ""}, c3{"c3", "3.html", ""};
    // One chapter as exported: three CRLF breaks, title c, three breaks, empty text; the
    // twelve-row case repeats it twelve times.
    const Text emptyChapter = "\r\n\r\n\r\nc\r\n\r\n\r\n";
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
    // Each case gets a fresh directory, view and book. An empty title still writes a file named
    // .txt, and slashes and backslashes become underscores: ../a/b\c gives .._a_b_c.txt.
    for (const auto& c : cases) {
        test::TempDir directory;
        std::filesystem::path exportTo = directory.path();
        std::vector<std::string> expectedFiles;
        // The export path is an existing plain file holding x; export must fail and leave it as it
        // was.
        if (c.intoAFile) {
            exportTo /= "file";
            test::writeFile(exportTo, "x");
            expectedFiles.push_back("file");
        }
        if (!c.fileName.empty()) expectedFiles.push_back(c.fileName);
        FakeBookView caseView;
        caseView.rows = c.rows;
        BookState caseBook{.bookTitle = c.title, .chapterTexts = c.chapterTexts};
        BookWorkflow(caseBook, caseView, session, exportTo).exportBook();
        EXPECT_EQ(caseView.messages, std::vector<Text>{c.message}) << c.name;
        std::vector<std::string> files;
        // Listing the whole directory catches stray files. No case expects more than one entry, so
        // the iterator's order does not matter.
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
