// The real zanbo executable against the test web site, on Qt's offscreen platform. A user
// driver loaded into it answers the prompt with the book's address, dismisses the messages,
// presses 预载, waits for the marks, presses 导出 and closes the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A folder of its own under scratch.
std::string folder(const test::TempDir& scratch, const char* name) {
    const std::filesystem::path path = scratch.path() / name;
    std::filesystem::create_directories(path);
    return path.string();
}

TEST(ZanboEndToEndTest, DownloadsTheWholeBookIntoATextFileBesideTheProgram) {
    const test::SampleBook book = test::generatedBook(12);
    test::TestSite site;
    test::serveBook(site, book, "/book/2/2593/");
    test::TempDir scratch;
    const std::filesystem::path log = scratch.path() / "messages.log";
    // A copy of the program, so that the book file lands beside it and never beside the built
    // one, where users make their own.
    const std::filesystem::path program = folder(scratch, "bin") + "/zanbo";
    std::filesystem::copy_file(ZANBO_EXECUTABLE, program);
    const std::filesystem::path bookFile = program.parent_path() / (book.title + ".txt");

    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const test::EnvironmentSettings environment{
        {"QT_QPA_PLATFORM", "offscreen"},
        {"LD_PRELOAD", USER_DRIVER},
        {"ZANBO_DRIVER_ADDRESS", site.url("/book/2/2593/")},
        {"ZANBO_DRIVER_CHAPTERS", std::to_string(book.chapters.size())},
        {"ZANBO_DRIVER_LOG", log.string()},
        // Cookies, cache and settings of this run stay out of the user's own.
        {"HOME", folder(scratch, "home")},
        {"XDG_DATA_HOME", folder(scratch, "data")},
        {"XDG_CACHE_HOME", folder(scratch, "cache")},
        {"XDG_CONFIG_HOME", folder(scratch, "config")},
        // In a sanitized build the driver comes before the sanitizer's runtime.
        {"ASAN_OPTIONS", std::string(asanOptions ? asanOptions : "") + ":verify_asan_link_order=0"},
    };
    const std::filesystem::path output = scratch.path() / "output.log";
    EXPECT_EQ(test::runChild({program.string()}, environment, output), 0) << test::readFile(output);

    EXPECT_EQ(
        lines(test::readFile(log)),
        (std::vector<std::string>{"书名：" + book.title + "\\n作者：" + book.author, "导出成功!"}));
    EXPECT_EQ(test::readFile(bookFile), test::expectedBookFile(book));
    // The index once, then each chapter once.
    EXPECT_EQ(site.requestHeads().size(), book.chapters.size() + 1);
}

}  // namespace
}  // namespace zanbo
