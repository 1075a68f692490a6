/*
 * Tests two functions. bookFileName turns raw title bytes into a single file name ending in .txt.
 * replaceFileContents writes the whole contents of a file. The write tests check three things:
 * after a success only the target file is in the directory; a missing or unusable directory fails;
 * and a write cut short returns false, keeps the old contents and leaves no extra file behind.
 */
#include "book_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "temp_dir.h"

namespace zanbo {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each row gives a case name, the raw title bytes and the expected UTF-8 name. An empty title
// still gets the .txt ending.
TEST(BookFileName, Table) {
    const struct {
        const char* name;
        std::string_view title;
        std::string expected;
    } cases[] = {
        {"plain", "Book", "Book.txt"},
        {"chinese", "\xB6\xB7\xC6\xC6", "\u6597\u7834.txt"},
        {"slashes", "a/b\\c", "a_b_c.txt"},
        {"reserved characters", "<>:\"|?*", "_______.txt"},
        {"control characters", "\x01x\x1F", "_x_.txt"},
        {"dot", ".", "_.txt"},
        {"dot dot", "..", "_.txt"},
        {"climbing out", "../x", ".._x.txt"},
        {"trail byte 0x5C is no backslash", "\x81\x5C", "\u4E57.txt"},
        {"empty title", "", ".txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bookFileName(c.title).string(), c.expected) << c.name;
        // An empty parent path means the name is one path component, so no title can place the
        // file in another directory. For example, "../x" becomes ".._x.txt".
        EXPECT_EQ(bookFileName(c.title).parent_path(), "") << c.name;
    }
}

// Walks the directory once and counts its entries. The tests use this to show that no temporary or
// extra file is left beside the book.
std::size_t entriesIn(const std::filesystem::path& directory) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                  std::filesystem::directory_iterator()));
}

TEST(ReplaceFileContents, CreatesAndReplaces) {
    TempDir dir;
    const auto path = dir.path() / "book.txt";
    ASSERT_TRUE(replaceFileContents(path, "first"));
    EXPECT_EQ(readFile(path), "first");
    // The zero byte at the front, kept because the string is built with an explicit length of 7,
    // shows that contents are written by length and not up to the first zero byte.
    ASSERT_TRUE(replaceFileContents(path, std::string("\0second", 7)));
    EXPECT_EQ(readFile(path), std::string("\0second", 7));
    ASSERT_TRUE(replaceFileContents(path, ""));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ReplaceFileContents, MissingOrUnusableDirectoryFails) {
    TempDir dir;
    EXPECT_FALSE(replaceFileContents(dir.path() / "missing" / "book.txt", "x"));
    // A regular file stands where a directory is expected. The write under it fails, and that
    // file's contents stay unchanged.
    writeFile(dir.path() / "plain-file", "old");
    EXPECT_FALSE(replaceFileContents(dir.path() / "plain-file" / "book.txt", "x"));
    EXPECT_EQ(readFile(dir.path() / "plain-file"), "old");
}

TEST(ReplaceFileContents, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir.path() / "book.txt";
    writeFile(path, "old book");
    // A file-size limit makes the write fail even for root, who ignores permissions.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // A 4096-byte cap against a 10000-byte write makes sure the write goes past the limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool replaced = replaceFileContents(path, std::string(10000, 'x'));
    // The old limit is restored before any expectation runs, so later tests in the same process
    // write without the cap.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(readFile(path), "old book");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace zanbo
