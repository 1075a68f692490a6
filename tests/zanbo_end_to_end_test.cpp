// The real zanbo executable against the test web site, on Qt's offscreen platform. A user
// driver loaded into it answers the prompt with the book's address, dismisses the messages,
// presses 预载, waits for the marks, presses 导出 and closes the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gbk.h"
#include "sample_book.h"
#include "temp_dir.h"
#include "test_site.h"

extern char** environ;

namespace zanbo {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunLimit = 180s;

// The child's environment: this process's, with the given variables set or replaced.
class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& settings) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string line = *entry;
            const std::string name = line.substr(0, line.find('='));
            bool replaced = false;
            for (const auto& setting : settings) replaced = replaced || setting.first == name;
            if (!replaced) lines_.push_back(line);
        }
        for (const auto& [name, value] : settings) lines_.push_back(name + "=" + value);
        for (std::string& line : lines_) pointers_.push_back(line.data());
        pointers_.push_back(nullptr);
    }
    char* const* get() { return pointers_.data(); }

private:
    std::vector<std::string> lines_;
    std::vector<char*> pointers_;
};

// Runs the program to its end; its exit status, or -1 when it had to be killed.
int runProgram(ChildEnvironment& environment) {
    std::string program = ZANBO_EXECUTABLE;
    char* const arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.get()) != 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

TEST(ZanboEndToEndTest, DownloadsTheWholeBookIntoATextFileBesideTheProgram) {
    const testing::SampleBook book = testing::generatedBook(12);
    testing::TestSite site;
    testing::serveBook(site, book, "/book/2/2593/");
    testing::TempDir scratch;
    const std::filesystem::path log = scratch.path() / "messages.log";
    const std::filesystem::path bookFile =
        std::filesystem::path(ZANBO_EXECUTABLE).parent_path() / (book.title + ".txt");
    std::filesystem::remove(bookFile);

    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    ChildEnvironment environment({
        {"QT_QPA_PLATFORM", "offscreen"},
        {"LD_PRELOAD", USER_DRIVER},
        {"ZANBO_DRIVER_ADDRESS", site.url("/book/2/2593/")},
        {"ZANBO_DRIVER_CHAPTERS", std::to_string(book.chapters.size())},
        {"ZANBO_DRIVER_LOG", log.string()},
        // Cookies of this run stay out of the user's own data.
        {"XDG_DATA_HOME", scratch.path().string()},
        // In a sanitized build the driver comes before the sanitizer's runtime.
        {"ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"},
    });
    EXPECT_EQ(runProgram(environment), 0);

    EXPECT_EQ(
        lines(testing::readFile(log)),
        (std::vector<std::string>{"书名：" + book.title + "\\n作者：" + book.author, "导出成功!"}));
    EXPECT_EQ(testing::readFile(bookFile), testing::expectedBookFile(book));
    // The index once, then each chapter once.
    EXPECT_EQ(site.requestHeads().size(), book.chapters.size() + 1);
    std::filesystem::remove(bookFile);
}

}  // namespace
}  // namespace zanbo
