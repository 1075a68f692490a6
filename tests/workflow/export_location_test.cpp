/*
 * Tests where exported books go. chooseExportLocation picks the program directory when it can be
 * written, with elsewhere false. Otherwise it takes the XDG download folder named in
 * configHome/user-dirs.dirs, then home/Downloads, then home, each with elsewhere true. Home is
 * chosen even when it cannot be written. BookWorkflow with setExportFallback repeats this choice
 * on each export and puts the path in its message when the book goes elsewhere.
 */
#include "workflow/export_location.h"

#include <gtest/gtest.h>

#include <set>

#include "support/fake_book_view.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

// Paths that begin with "HOME" are resolved to each case's own home, so the expected paths can be
// written before that home exists.
TEST(ExportLocationTest, ProgramDirectoryWhenWritableElseDownloadsElseHome) {
    const fs::path program = "/usr/bin";
    const struct {
        const char* name;
        const char* userDirsFile;  // null: there is none
        std::set<fs::path> writable;
        ExportLocation expected;
    } cases[] = {
        {"a writable program directory, as a portable copy",
         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         {"/usr/bin", "HOME/下载"},
         {"/usr/bin", false}},
        {"the configured download folder",
         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         {"HOME/下载", "HOME/Downloads", "HOME"},
         {"HOME/下载", true}},
        {"a configured folder outside home",
         "XDG_DOWNLOAD_DIR=\"/srv/books\"\n",
         {"/srv/books", "HOME"},
         {"/srv/books", true}},
        {"no user-dirs file", nullptr, {"HOME/Downloads", "HOME"}, {"HOME/Downloads", true}},
        {"a user-dirs file without DOWNLOAD",
         "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
         {"HOME/Music", "HOME/Downloads", "HOME"},
         {"HOME/Downloads", true}},
        {"the configured folder is missing",
         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         {"HOME/Downloads", "HOME"},
         {"HOME/Downloads", true}},
        {"no download folder at all", nullptr, {"HOME"}, {"HOME", true}},
        {"nothing writable: home, where the write then fails", nullptr, {}, {"HOME", true}},
    };
    for (const auto& c : cases) {
        test::TempDir scratch;
        const fs::path home = scratch.path() / "home";
        const UserFolders user{.home = home, .configHome = home / ".config"};
        fs::create_directories(user.configHome);
        // When userDirsFile is null, no user-dirs file is written, so the lookup must get by
        // without one.
        if (c.userDirsFile != nullptr)
            test::writeFile(user.configHome / "user-dirs.dirs", c.userDirsFile);
        // Writability is faked: the tests may run as root, who can write anywhere.
        const auto resolve = [&](const fs::path& path) {
            const std::string text = path.string();
            // substr(4) drops "HOME", so "HOME/下载" becomes home plus "/下载".
            return text.starts_with("HOME") ? fs::path(home.string() + text.substr(4)) : path;
        };
        std::set<fs::path> writable;
        for (const fs::path& path : c.writable) writable.insert(resolve(path));
        // A set-based check stands in for permissions, so only the listed paths count as writable.
        const ExportLocation location = chooseExportLocation(
            program, user, [&](const fs::path& path) { return writable.contains(path); });
        EXPECT_EQ(location.directory, resolve(c.expected.directory)) << c.name;
        EXPECT_EQ(location.elsewhere, c.expected.elsewhere) << c.name;
    }
}

// With an empty UserFolders there is no fallback: the program directory is kept even though
// nothing is writable, and elsewhere stays false.
TEST(ExportLocationTest, WithoutAHomeTheProgramDirectoryStays) {
    const ExportLocation location =
        chooseExportLocation("/usr/bin", UserFolders{}, [](const fs::path&) { return false; });
    EXPECT_EQ(location.directory, "/usr/bin");
    EXPECT_FALSE(location.elsewhere);
}

// This uses the real check: an existing directory passes, while a regular file and a missing path
// fail.
TEST(ExportLocationTest, WritableDirectoryIsAnExistingDirectory) {
    test::TempDir scratch;
    test::writeFile(scratch.path() / "file", "x");
    EXPECT_TRUE(isWritableDirectory(scratch.path()));
    EXPECT_FALSE(isWritableDirectory(scratch.path() / "file"));
    EXPECT_FALSE(isWritableDirectory(scratch.path() / "missing"));
}

class ExportFallbackTest : public ::testing::Test {
protected:
    // The setup creates home/下载 and a user-dirs file that points there. The second chapter's text
    // is empty, to bring out the empty-chapter note.
    ExportFallbackTest() {
        fs::create_directories(downloads);
        fs::create_directories(user.configHome);
        test::writeFile(user.configHome / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
        view.rows = {{"c1", "1.html", ""}, {"c2", "2.html", ""}};
        book.bookTitle = utf8ToGbk("玄黄纪");
        book.chapterTexts = {"one", ""};
    }

    std::vector<std::string> filesIn(const fs::path& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir scratch;
    const fs::path home = scratch.path() / "home";
    const fs::path downloads = home / "下载";
    const UserFolders user{.home = home, .configHome = home / ".config"};
    test::FakeBookView view;
    BookState book;
    FetchSession session{fs::path()};
    // This is the expected text file: three CRLFs before each title and text and after the last
    // one. The empty second chapter adds nothing between its breaks.
    const Text bookBytes = "\r\n\r\n\r\nc1\r\n\r\n\r\none\r\n\r\n\r\nc2\r\n\r\n\r\n";
};

TEST_F(ExportFallbackTest, UnwritableProgramDirectorySendsTheBookToDownloadsAndSaysWhere) {
    // Missing, so not writable even for root.
    const fs::path program = scratch.path() / "installed" / "bin";
    BookWorkflow workflow(book, view, session, program);
    workflow.setExportFallback(user);
    workflow.exportBook();
    const fs::path bookFile = downloads / "玄黄纪.txt";
    // The full path goes between the success line and the empty-chapter note.
    EXPECT_EQ(view.messages,
              std::vector<Text>{utf8ToGbk("导出成功!\r\n" + bookFile.string() +
                                          "\r\n其中1章内容为空,可再次预载后重新导出。")});
    EXPECT_EQ(test::readFile(bookFile), bookBytes);
    // Only the book is in the folder, with no temporary beside it.
    EXPECT_EQ(filesIn(downloads), std::vector<std::string>{"玄黄纪.txt"});

    // Decided again on each Export: once the folder is gone, home takes the book.
    fs::remove_all(downloads);
    book.chapterTexts = {"one", "two"};
    view.messages.clear();
    // home/Downloads was never created, so home is the next choice.
    workflow.exportBook();
    EXPECT_EQ(view.messages,
              std::vector<Text>{utf8ToGbk("导出成功!\r\n" + (home / "玄黄纪.txt").string())});
}

// A writable program directory keeps the plain message and writes nothing to the download folder.
TEST_F(ExportFallbackTest, WritableProgramDirectoryKeepsTheBookAndThePlainMessage) {
    const fs::path program = scratch.path() / "portable";
    fs::create_directories(program);
    book.chapterTexts = {"one", "two"};
    BookWorkflow workflow(book, view, session, program);
    workflow.setExportFallback(user);
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{utf8ToGbk("导出成功!")});
    EXPECT_EQ(filesIn(program), std::vector<std::string>{"玄黄纪.txt"});
    EXPECT_TRUE(filesIn(downloads).empty());
}

// Without setExportFallback, a missing directory makes the export fail, and nothing goes to the
// download folder.
TEST_F(ExportFallbackTest, WithoutTheSetterAnUnwritableDirectoryStillFails) {
    BookWorkflow workflow(book, view, session, scratch.path() / "missing");
    workflow.exportBook();
    EXPECT_EQ(view.messages, std::vector<Text>{utf8ToGbk("导出失败!")});
    EXPECT_TRUE(filesIn(downloads).empty());
}

}  // namespace
}  // namespace zanbo
