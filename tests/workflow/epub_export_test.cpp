// Export in the EPUB format: the same checks, file rules and messages as the text file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "support/fake_book_view.h"
#include "support/temp_dir.h"
#include "support/zip_entries.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

const Text kExported = utf8ToGbk("导出成功!");
const Text kExportFailed = utf8ToGbk("导出失败!");
const Text kPreloadFirst = utf8ToGbk("请先预载,再导出!");

class EpubExportTest : public ::testing::Test {
protected:
    // The view holds two chapter rows and book.chapterTexts holds one text for each row. With the
    // EPUB format set, exportBook writes an .epub file into exportDirectory.
    EpubExportTest() {
        book.bookUrl = "http://127.0.0.1:1/book/2/2593/";
        book.bookTitle = utf8ToGbk("玄黄纪");
        book.bookAuthor = utf8ToGbk("洪荒客");
        for (const char* title : {"第1章 天地", "第2章 日月"}) view.appendRow(utf8ToGbk(title));
        book.chapterTexts = {utf8ToGbk("    天地玄黄"), utf8ToGbk("    日月盈昃")};
        workflow.setBookFileFormat(BookWorkflow::BookFileFormat::Epub);
    }
    fs::path bookFile() const { return exportDirectory.path() / "玄黄纪.epub"; }
    // zipEntries gives no value when the file is missing or is not an archive. The empty list then
    // makes entryContents find nothing.
    std::vector<test::ZipEntry> entries() const {
        return test::zipEntries(test::readFile(bookFile())).value_or(std::vector<test::ZipEntry>{});
    }

    test::TempDir exportDirectory;
    test::FakeBookView view;
    BookState book;
    FetchSession session{fs::path()};
    // This is declared after the members it refers to, because members are built in declaration
    // order.
    BookWorkflow workflow{book, view, session, exportDirectory.path()};
};

TEST_F(EpubExportTest, WritesTheBookNamedAfterItsTitle) {
    workflow.exportBook();

    EXPECT_EQ(view.messages, std::vector<Text>{kExported});
    EXPECT_EQ(workflow.lastExportedFile(), bookFile());
    // Chapter entries are numbered from 1 with five digits, so the second chapter is
    // chapter-00002.xhtml.
    const auto contents = test::entryContents(entries(), "OEBPS/chapter-00002.xhtml");
    ASSERT_TRUE(contents.has_value());
    // The title becomes the h1, and the text's four-space indent is removed inside the paragraph.
    EXPECT_NE(contents->find("<h1>第2章 日月</h1>\n  <p>日月盈昃</p>"), std::string::npos)
        << *contents;
    // Only the EPUB is written, not a text file as well. The count of 1 below also shows that no
    // temporary file is left.
    EXPECT_FALSE(fs::exists(exportDirectory.path() / "玄黄纪.txt"));
    // Nothing but the book is left behind.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(exportDirectory.path()), fs::directory_iterator()), 1);
}

TEST_F(EpubExportTest, EmptyChaptersAreCountedAsForTheTextFile) {
    book.chapterTexts[0].clear();
    workflow.exportBook();

    ASSERT_EQ(view.messages.size(), 1u);
    // One empty chapter adds the same note, after a CRLF, as the text export adds.
    EXPECT_EQ(view.messages[0],
              kExported + utf8ToGbk("\r\n其中1章内容为空,可再次预载后重新导出。"));
    const auto contents = test::entryContents(entries(), "OEBPS/chapter-00001.xhtml");
    ASSERT_TRUE(contents.has_value());
    // An empty chapter still gets its own entry, with a placeholder line in it.
    EXPECT_NE(contents->find("本章内容缺失。"), std::string::npos);
}

// Two rows against one text: the export is refused with the preload message, no file is written,
// and lastExportedFile stays empty.
TEST_F(EpubExportTest, CountsThatDoNotMatchWriteNothing) {
    book.chapterTexts.pop_back();
    workflow.exportBook();

    EXPECT_EQ(view.messages, std::vector<Text>{kPreloadFirst});
    EXPECT_FALSE(fs::exists(bookFile()));
    EXPECT_TRUE(workflow.lastExportedFile().empty());
}

// The name rule gives ".epub" for an empty title, turns "/" and "\" into "_", turns a bare ".."
// into "_", and cuts 300 characters to 250 before the extension. Each name must also be writable
// as a real file.
TEST_F(EpubExportTest, FileNameFollowsTheSafeNameRuleWithItsExtension) {
    struct Case {
        std::string title;  // UTF-8
        std::string name;
    };
    const Case cases[] = {
        {"../a/b\\c", ".._a_b_c.epub"},
        {"", ".epub"},
        {"..", "_.epub"},
        {std::string(300, 'x'), std::string(250, 'x') + ".epub"},
    };
    for (const Case& c : cases) {
        book.bookTitle = utf8ToGbk(c.title);
        EXPECT_EQ(workflow.bookFileName(), c.name) << c.title;
        workflow.exportBook();
        EXPECT_TRUE(fs::is_regular_file(exportDirectory.path() / c.name)) << c.title;
    }
}

TEST_F(EpubExportTest, FailedWriteKeepsTheOldFileAndSaysSo) {
    test::writeFile(bookFile(), "old book");
    // A book file that a directory holds cannot be replaced.
    const fs::path taken = exportDirectory.path() / "taken";
    // A directory with content sits at the book's path, so the workflow given the directory taken
    // cannot replace it.
    fs::create_directories(taken / "玄黄纪.epub" / "inside");
    BookWorkflow elsewhere{book, view, session, taken};
    elsewhere.setBookFileFormat(BookWorkflow::BookFileFormat::Epub);
    elsewhere.exportBook();

    EXPECT_EQ(view.messages, std::vector<Text>{kExportFailed});
    EXPECT_TRUE(fs::is_directory(taken / "玄黄纪.epub" / "inside"));
    // Only the directory stays in taken, so the failed write leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);
    // The file in the fixture's own directory, which the failing workflow was not given, is still
    // as written.
    EXPECT_EQ(test::readFile(bookFile()), "old book");
}

// The metadata value of that element in the exported book's package document.
std::string packageValue(const std::vector<test::ZipEntry>& entries, const std::string& element) {
    // A missing package gives empty text, so the search fails and "" is returned.
    const std::string package = test::entryContents(entries, "OEBPS/content.opf").value_or("");
    std::smatch found;
    // The capture runs up to the next "<": for "<dc:date", the text
    // "<dc:date>2026-12-01T08:09:10Z<" gives the timestamp.
    if (!std::regex_search(package, found, std::regex(element + ">([^<]*)<"))) return "";
    return found[1];
}

TEST_F(EpubExportTest, LaterExportsKeepTheIdentifierAndFirstDateButNotTheModifiedTime) {
    using namespace std::chrono_literals;
    // 2026-12-01T08:09:10Z.
    const std::chrono::system_clock::time_point first{std::chrono::seconds(1796112550)};
    struct Export {
        std::chrono::system_clock::duration later;
        const char* modified;
    };
    const Export exports[] = {
        {0s, "2026-12-01T08:09:10Z"},
        {5min, "2026-12-01T08:14:10Z"},
        {std::chrono::days(2) + 1s, "2026-12-03T08:09:11Z"},
    };
    std::string identifier;
    for (const Export& e : exports) {
        // Each export sees a fixed clock: first plus that row's offset.
        workflow.setWallClock([at = first + e.later] { return at; });
        workflow.exportBook();
        const std::vector<test::ZipEntry> written = entries();

        const std::string id = packageValue(written, "<dc:identifier id=\"book-id\"");
        ASSERT_TRUE(id.starts_with("urn:uuid:")) << id;
        // The first export's identifier is kept, and every later export must carry the same one.
        if (identifier.empty()) identifier = id;
        EXPECT_EQ(id, identifier) << e.modified;
        EXPECT_EQ(packageValue(written, "<meta property=\"dcterms:modified\""), e.modified);
        // dc:date stays at the first export's time. The modified time follows the clock: +5min
        // gives 08:14:10, and two days plus 1s gives 2026-12-03T08:09:11Z.
        EXPECT_EQ(packageValue(written, "<dc:date"), "2026-12-01T08:09:10Z") << e.modified;
    }
}

TEST_F(EpubExportTest, SecondExportReplacesTheFirst) {
    workflow.exportBook();
    book.chapterTexts[1] = utf8ToGbk("    辰宿列张");
    workflow.exportBook();

    // Two success messages are shown, and the chapter entry holds the second text, so the first
    // file was replaced.
    EXPECT_EQ(view.messages, std::vector<Text>(2, kExported));
    const auto contents = test::entryContents(entries(), "OEBPS/chapter-00002.xhtml");
    ASSERT_TRUE(contents.has_value());
    EXPECT_NE(contents->find("辰宿列张"), std::string::npos);
}

}  // namespace
}  // namespace zanbo
