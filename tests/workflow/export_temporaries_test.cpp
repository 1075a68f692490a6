// An Export killed in the middle leaves no temporary file behind, and the next one removes what
// an older build's killed Export left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "workflow/book_file.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

std::vector<std::string> namesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportTemporaries, KillWhileWritingLeavesOnlyTheBookFile) {
    TempDir directory;
    const std::filesystem::path book = directory.path() / "book.txt";
    for (int kill = 0; kill < 5; ++kill) {
        test::ChildProcess writer({BOOK_FILE_WRITER, book.string(), "16"},
                                  test::childEnvironment({}));
        // Long enough to be inside a write, as the first one takes longer than this.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * kill));
        writer.signal(SIGKILL);
        EXPECT_EQ(writer.finish().status, -1);
        for (const std::string& name : namesIn(directory.path())) {
            EXPECT_EQ(name, "book.txt") << "after kill " << kill;
        }
    }
    ASSERT_TRUE(replaceFileContents(book, "whole"));
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"book.txt"});
    EXPECT_EQ(test::readFile(book), "whole");
}

TEST(ExportTemporaries, NextExportRemovesStaleTemporariesOfItsOwnPattern) {
    TempDir directory;
    const auto make = [&](const std::string& name, std::chrono::seconds age) {
        test::writeFile(directory.path() / name, "left over");
        std::filesystem::last_write_time(directory.path() / name,
                                         std::filesystem::file_time_type::clock::now() - age);
    };
    make(".zanbo-export.Ab12Cd", 2min);
    make(".zanbo-export.XYZ789", 10s);
    make(".zanbo-export.longer1", 2min);
    make("notes.zanbo-export.Ab12Cd", 2min);
    std::filesystem::create_directory(directory.path() / ".zanbo-export.folder");
    ASSERT_TRUE(replaceFileContents(directory.path() / "book.txt", "text"));
    EXPECT_EQ(namesIn(directory.path()),
              (std::vector<std::string>{".zanbo-export.XYZ789", ".zanbo-export.folder",
                                        ".zanbo-export.longer1", "book.txt",
                                        "notes.zanbo-export.Ab12Cd"}));
}

TEST(ExportTemporaries, WrittenFileGetsTheUsualModeAndReplacesTheOld) {
    TempDir directory;
    const std::filesystem::path book = directory.path() / "book.txt";
    test::writeFile(book, "old");
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(replaceFileContents(book, "new"));
    ::umask(previous);
    EXPECT_EQ(test::readFile(book), "new");
    struct stat status {};
    ASSERT_EQ(::stat(book.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"book.txt"});
}

}  // namespace
}  // namespace zanbo
