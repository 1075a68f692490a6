// The real zanbo-cli executable against the test web site: the book, its progress and its options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/display_width.h"
#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CliRun;
using test::contains;
using test::kIndexPath;
using test::linesStartingWith;
using test::Outcome;
using test::requestsFor;
using test::runCli;
using test::ZanboCliTest;

// The program runs in the scratch folder with only an address, so the book goes into the current
// directory.
TEST_F(ZanboCliTest, WritesTheBookAsTheWindowsExportDoesIntoTheCurrentDirectory) {
    const Outcome run = runCli(scratch.path(), {indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_EQ(run.out, "");
    // rfind at position 0 checks that standard error begins with the title and author lines.
    EXPECT_EQ(run.err.rfind("书名：" + book.title + "\n作者：" + book.author + "\n", 0), 0u)
        << run.err;
    EXPECT_TRUE(contains(run.err, "已写入：" + bookFile().string() + "\n")) << run.err;
    EXPECT_FALSE(contains(run.err, "内容为空"));
    // The index once, then each chapter once.
    EXPECT_EQ(site.requestHeads().size(), book.chapters.size() + 1);
}

TEST_F(ZanboCliTest, ProgressOffATerminalIsAPlainLineAtEveryTenthAndAtTheEnd) {
    const Outcome run = runCli(scratch.path(), {indexUrl()});

    const std::vector<std::string> progress = linesStartingWith(run.err, "已下载 ");
    // The book has 20 chapters, so a line comes every 2 chapters: 2/20, 4/20, up to 20/20, ten
    // lines in all.
    ASSERT_EQ(progress.size(), 10u) << run.err;
    for (std::size_t tenth = 1; tenth <= progress.size(); ++tenth) {
        // For example, for tenth 3 the line must start with "已下载 6/20".
        const std::string counts = std::to_string(2 * tenth) + "/20";
        EXPECT_EQ(progress[tenth - 1].rfind("已下载 " + counts, 0), 0u) << progress[tenth - 1];
    }
    EXPECT_TRUE(contains(progress.back(), "100%"));
    EXPECT_FALSE(contains(run.err, "\r")) << "no redrawing off a terminal";
    EXPECT_FALSE(contains(run.err, "\x1b"));
}

TEST_F(ZanboCliTest, ProgressOnATerminalIsOneLineRedrawnWithinItsWidth) {
    // Chapter index 9 gets a title far wider than the 60-column terminal, so its progress line
    // must be cut to fit.
    book.chapters[9].title = "第10章 " + std::string(40, 'x') + "天地玄黄宇宙洪荒";
    test::serveBook(site, book, kIndexPath);
    const Outcome run = CliRun(scratch.path(), {indexUrl()}, 60).finish();

    EXPECT_EQ(run.status, 0) << run.err;
    // The terminal turns each line end into CR LF; split into what was drawn over what.
    std::vector<std::string> draws;
    // Draws are looked for from the author line on, which skips the title line; the author line's
    // own end yields a "\n" draw.
    std::size_t begin = run.err.find("作者：");
    ASSERT_NE(begin, std::string::npos) << run.err;
    const std::size_t end = run.err.find("已写入：");
    ASSERT_NE(end, std::string::npos) << run.err;
    // Each draw runs from just after a CR to the next CR or to the "已写入：" line, whichever comes
    // first.
    for (std::size_t at = run.err.find('\r', begin); at < end; at = run.err.find('\r', at + 1)) {
        const std::size_t next = std::min(run.err.find('\r', at + 1), end);
        draws.push_back(run.err.substr(at + 1, next - at - 1));
    }
    ASSERT_GE(draws.size(), book.chapters.size()) << run.err;
    bool showedLongTitle = false;
    for (const std::string& draw : draws) {
        if (draw.empty() || draw == "\n") continue;  // the line end after the last draw
        ASSERT_GE(draw.size(), 3u);
        // Each redraw ends by erasing the rest of the line.
        EXPECT_EQ(draw.substr(draw.size() - 3), "\x1b[K") << draw;
        const std::string text = draw.substr(0, draw.size() - 3);
        // Strictly narrower than 60 columns, so the cursor never wraps onto a new line.
        EXPECT_LT(displayWidth(text), 60u) << text;
        EXPECT_TRUE(contains(text, "章/秒")) << text;
        showedLongTitle = showedLongTitle || contains(text, "第10章 xxx");
    }
    EXPECT_TRUE(showedLongTitle);
    // On a terminal, no plain progress lines are written.
    EXPECT_EQ(linesStartingWith(run.err, "已下载 "), std::vector<std::string>{});
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
}

TEST_F(ZanboCliTest, Utf8BookFileKeepsTheLayoutAndLineEnds) {
    const fs::path out = scratch.path() / "out";
    fs::create_directory(out);
    const Outcome run = runCli(scratch.path(), {"--utf8", "-o", out.string(), indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    // The same text as the GBK file, only in UTF-8, so the layout and line ends are unchanged.
    EXPECT_EQ(test::readFile(out / (book.title + ".txt")), gbkToUtf8(test::expectedBookFile(book)));
    EXPECT_TRUE(contains(run.err, "已写入：" + (out / (book.title + ".txt")).string()));
}

TEST_F(ZanboCliTest, SendsTheCookiesTheWindowKept) {
    const fs::path cookieFile = scratch.path() / "home" / "XDG_DATA_HOME" / "zanbo" / "cookies.txt";
    fs::create_directories(cookieFile.parent_path());
    // A cookie file line in the tab-separated Netscape format: domain, subdomain flag, path,
    // secure flag, expiry in seconds, name and value.
    test::writeFile(cookieFile, "127.0.0.1\tFALSE\t/\tFALSE\t4000000000\treader\t42\n");

    const Outcome run = runCli(scratch.path(), {"-q", indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> heads = site.requestHeads();
    ASSERT_FALSE(heads.empty());
    // The first request, for the index, already carries the cookie.
    EXPECT_TRUE(contains(heads.front(), "Cookie: reader=42")) << heads.front();
}

TEST_F(ZanboCliTest, QuietSaysNothingWhenEveryChapterArrived) {
    const Outcome run = runCli(scratch.path(), {"--quiet", indexUrl()});

    EXPECT_EQ(run.status, 0);
    // Nothing on standard error at all, not even the title or the written path.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
}

TEST_F(ZanboCliTest, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // a part of standard output
        std::string err;  // a part of standard error
    };
    // The status 2 cases cover no arguments, an empty address, an unknown option, a bad retry
    // count, an empty output folder and two addresses.
    const Case cases[] = {
        {{"--help"},
         0,
         "用法：zanbo-cli [选项] 书籍目录地址\nUsage: zanbo-cli [options] BOOK_URL",
         ""},
        {{"-h"}, 0, "--output-dir DIR", ""},
        {{"--version"}, 0, "zanbo-cli ", ""},
        {{}, 2, "", "BOOK_URL"},
        {{""}, 2, "", "BOOK_URL"},
        {{"--bogus", "http://127.0.0.1/"}, 2, "", "--bogus"},
        {{"--retries", "-1", "http://127.0.0.1/"}, 2, "", "zanbo-cli --help"},
        {{"--retries", "many", "http://127.0.0.1/"}, 2, "", "zanbo-cli --help"},
        {{"-o", "", "http://127.0.0.1/"}, 2, "", "--output-dir"},
        {{"http://127.0.0.1/a/", "http://127.0.0.1/b/"}, 2, "", "用法 Usage:"},
    };
    for (const Case& test : cases) {
        const Outcome run = runCli(scratch.path(), test.arguments);
        // Failure messages name each case by its first argument.
        const std::string shown = test.arguments.empty() ? "(none)" : test.arguments.front();

        EXPECT_EQ(run.status, test.status) << shown << "\n" << run.err;
        EXPECT_TRUE(contains(run.out, test.out)) << shown << "\n" << run.out;
        EXPECT_TRUE(contains(run.err, test.err)) << shown << "\n" << run.err;
        if (test.status == 2) {
            // Usage errors write nothing to standard output.
            EXPECT_EQ(run.out, "") << shown;
        }
    }
    // No case reached the site or wrote a file.
    EXPECT_EQ(site.requestHeads().size(), 0u);
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace zanbo
