// An Export killed in the middle leaves no temporary file behind, or one that the next Export
// removes at once, while a temporary that a running Export still holds stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Whatever their age: a temporary that nobody holds was left by a killed Export.
TEST(ExportTemporaries, NextExportRemovesAbandonedTemporariesOfItsOwnPattern) {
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
              (std::vector<std::string>{".zanbo-export.folder", ".zanbo-export.longer1", "book.txt",
                                        "notes.zanbo-export.Ab12Cd"}));
}

std::vector<std::string> temporariesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names = namesIn(directory);
    std::erase_if(names, [](const std::string& name) { return !name.starts_with(".zanbo-"); });
    return names;
}

// The writer is stopped between naming its temporary and the rename, then killed there.
TEST(ExportTemporaries, KillAfterNamingLeavesATemporaryThatTheNextExportRemoves) {
    TempDir directory;
    TempDir control;
    const std::filesystem::path fifo = control.path() / "named";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open before the writer, which blocks until a reader is there.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    test::ChildProcess writer(
        {BOOK_FILE_WRITER, (directory.path() / "book.txt").string(), "1", fifo.string()},
        test::childEnvironment({}));
    std::string said;
    while (!said.ends_with("\n")) {
        pollfd entry{.fd = reader, .events = POLLIN, .revents = 0};
        // A guard against a writer that never gets there, far beyond a write of 1 MB.
        ASSERT_EQ(::poll(&entry, 1, 60'000), 1) << "the writer never named its temporary";
        char buffer[16];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);
    ASSERT_EQ(said, "named\n");
    const std::vector<std::string> held = temporariesIn(directory.path());
    ASSERT_EQ(held.size(), 1u);

    // An Export beside the running one leaves its temporary alone, however old it looks.
    std::filesystem::last_write_time(directory.path() / held.front(),
                                     std::filesystem::file_time_type::clock::now() - 2min);
    ASSERT_TRUE(replaceFileContents(directory.path() / "other.txt", "beside"));
    EXPECT_EQ(temporariesIn(directory.path()), held);

    writer.signal(SIGKILL);
    EXPECT_EQ(writer.finish().status, -1);
    EXPECT_EQ(temporariesIn(directory.path()), held) << "the kill left it behind";
    ASSERT_TRUE(replaceFileContents(directory.path() / "book.txt", "whole"));
    EXPECT_EQ(namesIn(directory.path()), (std::vector<std::string>{"book.txt", "other.txt"}));
    EXPECT_EQ(test::readFile(directory.path() / "book.txt"), "whole");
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
