// What zanbo-cli keeps when its output goes nowhere, and what it says when it cannot keep its
// cookies or cache.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::contains;
using test::kIndexPath;
using test::linesStartingWith;
using test::ZanboCliTest;

// Warning lines are picked out of standard error by this prefix, so other lines that mention
// cookies or the cache are not counted.
constexpr char kWarning[] = "警告：";

class ZanboCliPersistenceTest : public ZanboCliTest {
protected:
    // All three paths lie inside the scratch folder; the program runs with
    // isolatedEnvironment(home()), and the tests look for its cookie and cache files under this
    // home's XDG_DATA_HOME and XDG_CACHE_HOME folders.
    fs::path home() const { return scratch.path() / "home"; }
    fs::path cookieFile() const { return home() / "XDG_DATA_HOME" / "zanbo" / "cookies.txt"; }
    fs::path cacheFile() const { return home() / "XDG_CACHE_HOME" / "zanbo" / "responses.sqlite"; }

    // The Max-Age of 86400 seconds keeps the cookie past the end of the run, so a run that can
    // keep cookies should leave a "kept" line in the cookie file.
    void serveIndexWithCookie() {
        site.serve(kIndexPath,
                   test::Page{.headers = {{"Content-Type", "text/html"},
                                          {"Set-Cookie", "kept=2; Path=/; Max-Age=86400"}},
                              .body = test::indexPage(book)});
    }
};

TEST_F(ZanboCliPersistenceTest, ClosedPipeStopsThePrintingNotTheDownload) {
    serveIndexWithCookie();
    // The reader is gone long before the later chapters' lines are written.
    site.serve(chapterPath(2), test::Page{.headers = {{"Content-Type", "text/html"}},
                                          .body = test::chapterPage(book, book.chapters[2]),
                                          .delay = 300ms});
    // In the first case head reads zanbo-cli's standard output and error together; in the second,
    // standard output goes to /dev/null and only standard error reaches head.
    const struct {
        const char* name;
        const char* redirection;
    } cases[] = {
        {"both outputs into the pipe", "2>&1"},
        {"only standard error into the pipe", "2>&1 >/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no book file and no home, so the cookie file checked below was
        // written by this case's run.
        fs::remove(bookFile());
        fs::remove_all(home());
        // bash -c passes the executable, the scratch folder and the address as $0, $1 and $2; head
        // -n 1 exits after one line, closing the pipe while zanbo-cli still writes, and
        // PIPESTATUS[0] holds zanbo-cli's status, not head's.
        const std::string script = "\"$0\" -o \"$1\" \"$2\" " + std::string(c.redirection) +
                                   " | head -n 1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"";
        test::ChildProcess shell(
            {"bash", "-c", script, ZANBO_CLI_EXECUTABLE, scratch.path().string(), indexUrl()},
            test::isolatedEnvironment(home()), {.directory = scratch.path()});
        const test::Outcome run = shell.finish(test::kRunLimit);
        // Status 0 means losing the reader neither killed the program nor turned into a failure.
        EXPECT_EQ(run.out, "status 0\n") << run.err;
        EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
        EXPECT_TRUE(contains(test::readFile(cookieFile()), "\tkept\t2"));
    }
}

TEST_F(ZanboCliPersistenceTest, OneWarningLineForEachPlaceThatCannotKeepItsFiles) {
    serveIndexWithCookie();
    const struct {
        const char* name;
        bool cookieFileIsAFolder;
        bool cacheFileIsAFolder;
        bool cookieFolderIsAFile;
        std::vector<std::string> warnings;
    } cases[] = {
        {"all usable", false, false, false, {}},
        {"cookie file is a folder", true, false, false, {"Cookie"}},
        {"cookie folder cannot be made", false, false, true, {"Cookie"}},
        {"cache file is a folder", false, true, false, {"缓存"}},
        {"both unusable", true, true, false, {"Cookie", "缓存"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bookFile());
        fs::remove_all(home());
        // A folder with an entry inside it stands where the file belongs.
        if (c.cookieFileIsAFolder) fs::create_directories(cookieFile() / "inside");
        if (c.cacheFileIsAFolder) fs::create_directories(cacheFile() / "inside");
        // home() was removed just above, so it is made again before a plain file takes the place
        // of the folder the cookie folder must be made in.
        if (c.cookieFolderIsAFile) {
            fs::create_directories(home());
            test::writeFile(home() / "XDG_DATA_HOME", "not a folder");
        }
        const test::Outcome run =
            test::runCli(scratch.path(), {"-o", scratch.path().string(), indexUrl()});
        // A file it cannot keep costs only a warning: the run still succeeds and writes the book.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
        const std::vector<std::string> lines = linesStartingWith(run.err, kWarning);
        // Stopping here keeps c.warnings[i] below in range; being an ASSERT, it also skips the
        // remaining cases.
        ASSERT_EQ(lines.size(), c.warnings.size()) << run.err;
        // Warnings are matched in order: for "both unusable", the first line must mention Cookie
        // and the second 缓存.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(contains(lines[i], c.warnings[i])) << lines[i];
        }
    }
}

}  // namespace
}  // namespace zanbo
