// The real zanbo-cli executable when chapters fail, the output cannot be written or a signal
// comes: what it writes, what it says and its exit status.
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

// Chapter 4 answers 503 to its first request and its page after that. The counter is shared so it
// survives the handler being copied into the site, and atomic because the test thread reads it
// too.
TEST_F(ZanboCliTest, ChapterThatFailsOnceIsFetchedAgainByTheSecondPass) {
    const test::Page page{.headers = {{"Content-Type", "text/html"}},
                          .body = test::chapterPage(book, book.chapters[4])};
    auto calls = std::make_shared<std::atomic<int>>(0);
    site.serve(chapterPath(4), [page, calls](const std::string&) {
        return ++*calls == 1 ? test::Page{.status = 503} : page;
    });

    const Outcome run = runCli(scratch.path(), {indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_EQ(calls->load(), 2);
    EXPECT_TRUE(contains(run.err, "第1次重试：1章内容为空")) << run.err;
}

TEST_F(ZanboCliTest, ChapterThatAlwaysFailsIsNamedAndTheBookStillWritten) {
    struct Case {
        std::vector<std::string> options;
        int fetches;
    };
    // Each case expects the failing chapter to be fetched retries + 1 times: 3 by default, 1 with
    // 0, and 5 with 4.
    const Case cases[] = {{{}, 3}, {{"--retries", "0"}, 1}, {{"--retries", "4"}, 5}};
    // A hostile title cannot steer the terminal; the book file keeps it as the window would.
    book.chapters[7].title = "第8章 \x1b[2J清屏";
    test::serveBook(site, book, kIndexPath);
    site.serve(chapterPath(7), test::Page{.status = 404});
    const std::string address = indexUrl() + book.chapters[7].link;
    for (const Case& test : cases) {
        // The site's count accumulates across cases, so each case measures only its own requests.
        const int before = requestsFor(site, chapterPath(7));
        std::vector<std::string> arguments = test.options;
        arguments.push_back(indexUrl());
        const Outcome run = runCli(scratch.path(), arguments);

        EXPECT_EQ(run.status, 1) << run.err;
        // The book is still written, with every chapter except chapter 7.
        EXPECT_EQ(test::readFile(bookFile()), bookFileWithout(7));
        EXPECT_EQ(requestsFor(site, chapterPath(7)) - before, test.fetches);
        EXPECT_TRUE(
            contains(run.err, "1章内容为空：\n  第8章 ?[2J清屏  " + address + "  HTTP 404\n"))
            << run.err;
        EXPECT_FALSE(contains(run.err, "\x1b"));
    }
}

TEST_F(ZanboCliTest, NoChaptersEndsWithStatus3AndWritesNothing) {
    site.serve("/empty/", test::Page{.headers = {{"Content-Type", "text/html"}},
                                     .body = utf8ToGbk("<h1>空书</h1><p>作者：无名</p>"
                                                       "<!--[这里可以写章节头部Html]-->"
                                                       "<!--[这里可以写章节尾部Html]-->")});
    const std::string withoutScheme = indexUrl().substr(std::string("http://").size());
    // Three addresses are tried: the index without a scheme, a page with a title but no chapter
    // links, and a path the site does not serve. Each must exit 3, repeat the address as given,
    // and write nothing.
    for (const std::string& address : {withoutScheme, site.url("/empty/"), site.url("/missing/")}) {
        const Outcome run = runCli(scratch.path(), {address});

        EXPECT_EQ(run.status, 3) << address << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, "目录页没有章节，未写入文件：" + address + "\n")) << run.err;
        EXPECT_EQ(writtenFiles(), std::vector<fs::path>{}) << address;
    }
}

TEST_F(ZanboCliTest, OutputThatCannotBeWrittenEndsWithStatus4) {
    const fs::path plainFile = scratch.path() / "plain";
    test::writeFile(plainFile, "x");
    const fs::path taken = scratch.path() / "taken";
    fs::create_directories(taken / (book.title + ".txt") / "inside");
    struct Case {
        fs::path directory;
        bool fetches;  // whether the book is downloaded before the write fails
    };
    // The first two cases fail before any request reaches the site. Only the taken name lets the
    // download run, failing at the final write.
    const Case cases[] = {{scratch.path() / "missing", false}, {plainFile, false}, {taken, true}};
    for (const Case& test : cases) {
        const std::size_t before = site.requestHeads().size();
        const Outcome run = runCli(scratch.path(), {"-o", test.directory.string(), indexUrl()});

        EXPECT_EQ(run.status, 4) << test.directory << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, "无法写入书籍文件：")) << run.err;
        EXPECT_EQ(site.requestHeads().size() > before, test.fetches) << test.directory;
    }
    // The name held by a directory stays as it was, and no temporary file is left.
    EXPECT_TRUE(fs::is_directory(taken / (book.title + ".txt") / "inside"));
    // The taken folder holds only the blocking directory, so no temporary file remained.
    EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);
    EXPECT_EQ(test::readFile(plainFile), "x");
}

TEST_F(ZanboCliTest, ReadOnlyDirectoryKeepsItsOldBookFile) {
    // The superuser bypasses directory permissions, so the write would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only directories";
    const fs::path shelf = scratch.path() / "shelf";
    fs::create_directory(shelf);
    test::writeFile(shelf / (book.title + ".txt"), "old book");
    // With read and execute only, the existing file can be opened, but nothing can be created or
    // renamed in the folder.
    fs::permissions(shelf, fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome run = runCli(scratch.path(), {"-o", shelf.string(), indexUrl()});
    // Full permissions are restored before any check, so later reads and removal of the folder are
    // not blocked.
    fs::permissions(shelf, fs::perms::owner_all);

    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(test::readFile(shelf / (book.title + ".txt")), "old book");
    EXPECT_EQ(std::distance(fs::directory_iterator(shelf), fs::directory_iterator()), 1);
}

TEST_F(ZanboCliTest, InterruptDuringAStalledFetchStopsAtOnceWritingNothingButCookies) {
    site.serve(kIndexPath, test::Page{.headers = {{"Content-Type", "text/html"},
                                                  {"Set-Cookie", "kept=2; Path=/; Max-Age=86400"}},
                                      .body = test::indexPage(book)});
    // Chapter 3 stalls, and the test waits up to 60 s until the site has seen that request before
    // sending the signal.
    site.serve(chapterPath(3), test::Page{.delay = 100s});
    CliRun cli(scratch.path(), {indexUrl()});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (requestsFor(site, chapterPath(3)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(requestsFor(site, chapterPath(3)), 1);
    // Let the fetch settle into its wait.
    std::this_thread::sleep_for(100ms);
    const auto interrupted = std::chrono::steady_clock::now();
    cli.signal(SIGINT);
    const Outcome run = cli.finish();

    // 130 is 128 plus SIGINT's number 2.
    EXPECT_EQ(run.status, 130) << run.err;
    // Within a second on an idle machine; the margin is for sanitizers on busy cores.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
    EXPECT_TRUE(contains(run.err, "已中断，未写入文件。")) << run.err;
    const std::string cookies =
        test::readFile(scratch.path() / "home" / "XDG_DATA_HOME" / "zanbo" / "cookies.txt");
    // The cookie the index set is saved under the isolated home even though no book was written.
    // Chapter 4 was never asked for.
    EXPECT_TRUE(contains(cookies, "\tkept\t2")) << cookies;
    EXPECT_EQ(requestsFor(site, chapterPath(4)), 0);
}

TEST_F(ZanboCliTest, SignalWhileTheIndexStallsEndsWithItsStatus) {
    site.serve(kIndexPath, test::Page{.delay = 100s});
    // Each signal gets a fresh run, which must end with status 128 plus the signal's number. No
    // title line appears, because the index never arrived.
    for (const int signal : {SIGINT, SIGTERM}) {
        const int before = requestsFor(site, kIndexPath);
        CliRun cli(scratch.path(), {indexUrl()});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (requestsFor(site, kIndexPath) == before &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(requestsFor(site, kIndexPath), before + 1);
        std::this_thread::sleep_for(100ms);
        cli.signal(signal);
        const Outcome run = cli.finish();

        EXPECT_EQ(run.status, 128 + signal) << run.err;
        EXPECT_TRUE(contains(run.err, "已中断，未写入文件。")) << run.err;
        EXPECT_FALSE(contains(run.err, "书名：")) << run.err;
        EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
    }
}

}  // namespace
}  // namespace zanbo
