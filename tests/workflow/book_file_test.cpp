#include "workflow/book_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string_view>

#include "support/fake_book_view.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += piece;
    return out;
}

TEST(BookFileName, Table) {
    const struct {
        const char* name;
        std::string title;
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
        {"DEL", "a\x7F", "a_.txt"},
        // Bytes that form no GBK character convert to U+FFFD with the next byte kept, and 0x80
        // is a character of its own, so the rule must look at the converted name.
        {"0x80 then a slash", "\x80/x", "\u20AC_x.txt"},
        {"lead byte then a line feed", "\x81\nx", "\uFFFD_x.txt"},
        {"lead byte then NUL", std::string("\x81\0abc", 5), "\uFFFD_abc.txt"},
        {"lead byte then a backslash", "\x81\\", "\u4E57.txt"},
        {"lone lead byte at the end", "a\x81", "a\uFFFD.txt"},
        {"150 two-byte characters", repeated("\xB6\xB7", 150), repeated("\u6597", 83) + ".txt"},
        {"longest name kept whole", repeated("a", 251), repeated("a", 251) + ".txt"},
        {"one byte too long", repeated("a", 252), repeated("a", 251) + ".txt"},
        {"cut before a character that would not fit", repeated("a", 250) + "\xB6\xB7",
         repeated("a", 250) + ".txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bookFileName(c.title).string(), c.expected) << c.name;
        EXPECT_EQ(bookFileName(c.title).parent_path(), "") << c.name;
    }
}

// Well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF) without controls.
bool isCleanUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = bytes[i];
        std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < shortest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return false;
        i += length;
    }
    return true;
}

// Whatever bytes a page puts into its title, the name stays one safe entry of the directory.
TEST(BookFileName, RandomTitlesGiveSafeNames) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 300);
    for (int round = 0; round < 5000; ++round) {
        std::string title(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : title) c = static_cast<char>(byte(random));
        const std::filesystem::path path = bookFileName(title);
        const std::string name = path.string();
        SCOPED_TRACE(::testing::PrintToString(title));
        ASSERT_TRUE(name.ends_with(".txt"));
        ASSERT_LE(name.size(), 255u);
        ASSERT_EQ(name.find_first_of("/\\<>:\"|?*"), std::string::npos);
        ASSERT_TRUE(isCleanUtf8(name));
        ASSERT_EQ(path.parent_path(), "");
        const std::string_view stem(name.data(), name.size() - 4);
        ASSERT_NE(stem, ".");
        ASSERT_NE(stem, "..");
    }
}

std::size_t entriesIn(const std::filesystem::path& directory) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                  std::filesystem::directory_iterator()));
}

TEST(ReplaceFileContents, CreatesAndReplaces) {
    TempDir dir;
    const auto path = dir.path() / "book.txt";
    ASSERT_TRUE(replaceFileContents(path, "first"));
    EXPECT_EQ(readFile(path), "first");
    ASSERT_TRUE(replaceFileContents(path, std::string("\0second", 7)));
    EXPECT_EQ(readFile(path), std::string("\0second", 7));
    ASSERT_TRUE(replaceFileContents(path, ""));
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ReplaceFileContents, MissingOrUnusableDirectoryFails) {
    TempDir dir;
    EXPECT_FALSE(replaceFileContents(dir.path() / "missing" / "book.txt", "x"));
    writeFile(dir.path() / "plain-file", "old");
    EXPECT_FALSE(replaceFileContents(dir.path() / "plain-file" / "book.txt", "x"));
    EXPECT_EQ(readFile(dir.path() / "plain-file"), "old");
}

// Files may grow only to limit bytes while it lives; a longer write fails with EFBIG instead of
// ending the process. Root ignores permissions, but not this.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

TEST(ReplaceFileContents, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir.path() / "book.txt";
    writeFile(path, "old book");
    bool replaced = true;
    {
        FileSizeLimit limit(4096);
        replaced = replaceFileContents(path, std::string(10000, 'x'));
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(readFile(path), "old book");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// Every file and directory under root with its contents, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        entries[name] = entry.is_directory() ? "<directory>" : readFile(entry.path());
    }
    return entries;
}

// Export through the workflow with a two-chapter book, as the 导出 button runs it.
class ExportFaults : public ::testing::Test {
protected:
    ExportFaults() {
        view.rows = {{"c1", "1.html", ""}, {"c2", "2.html", ""}};
        book.chapterTexts = {Text(6000, 'a'), "\xD5\xC2\xBD\xDA"};
    }

    // The messages that one Export showed.
    std::vector<Text> exportInto(const std::filesystem::path& directory) {
        view.messages.clear();
        FetchSession session{std::filesystem::path()};
        BookWorkflow(book, view, session, directory).exportBook();
        return view.messages;
    }

    BookState book{.bookTitle = "T"};
    test::FakeBookView view;
};

TEST_F(ExportFaults, FailedExportLeavesEverythingAsItWas) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> arrange;
        std::string subdirectory;  // where Export writes, inside the test's directory
        rlim_t fileSizeLimit = 0;  // 0: none
    } cases[] = {
        {"full disk",
         [](const auto& root) { writeFile(root / "T.txt", "old\r\n\xBE\xC9\xCA\xE9"); }, "", 4096},
        {"book file name taken by a directory",
         [](const auto& root) {
             std::filesystem::create_directory(root / "T.txt");
             writeFile(root / "T.txt" / "inside.txt", "kept");
         }},
        {"missing directory", [](const auto& root) { writeFile(root / "other.txt", "x"); },
         "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        c.arrange(root.path());
        const auto before = snapshot(root.path());
        std::vector<Text> messages;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit > 0) limit.emplace(c.fileSizeLimit);
            messages = exportInto(root.path() / c.subdirectory);
        }
        EXPECT_EQ(messages, std::vector<Text>{userMessages().exportFailed});
        EXPECT_EQ(snapshot(root.path()), before);
    }
}

// Titles whose bytes are no valid GBK still give a name inside the directory that cannot cut
// ".txt" off or reach another file.
TEST_F(ExportFaults, HostileTitlesExportBesideOtherFiles) {
    const struct {
        const char* name;
        Text title;
        std::string fileName;
    } cases[] = {
        {"slash after 0x80", "\x80/x", "\u20AC_x.txt"},
        {"NUL after a lead byte", std::string("\x81\0abc", 5), "\uFFFD_abc.txt"},
        {"line feed after a lead byte", "\x81\nx", "\uFFFD_x.txt"},
        {"150 two-byte characters", repeated("\xB6\xB7", 150), repeated("\u6597", 83) + ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        // What a name cut at the NUL or split at the "/" would have hit.
        writeFile(root.path() / "\uFFFD", "another book");
        std::filesystem::create_directory(root.path() / "\u20AC");
        const auto before = snapshot(root.path());
        book.bookTitle = c.title;
        EXPECT_EQ(exportInto(root.path()), std::vector<Text>{userMessages().exportDone});
        auto after = snapshot(root.path());
        ASSERT_EQ(after.count(c.fileName), 1u);
        EXPECT_EQ(after[c.fileName].size(), 6000u + 4 + 4 + 4 * 6);
        after.erase(c.fileName);
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace zanbo
