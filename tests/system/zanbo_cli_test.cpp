// The real zanbo-cli executable against the test web site, with its own home and data folders
// and without the caller's proxies.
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
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"

extern char** environ;

namespace zanbo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRunLimit = 120s;
constexpr const char* kIndexPath = "/book/2/2593/";

struct Outcome {
    int status = -1;  // the exit status; -1 when killed or ended by a signal
    std::string out;
    std::string err;
    std::chrono::steady_clock::duration elapsed{};
};

// One run of zanbo-cli in dir, with HOME and the XDG folders inside it and no proxy settings.
// Standard error is a pipe, or a terminal of that many columns.
class CliRun {
public:
    CliRun(const fs::path& dir, const std::vector<std::string>& arguments,
           std::optional<unsigned short> terminalColumns = std::nullopt) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string line = *entry;
            const std::string name = line.substr(0, line.find('='));
            if (!isReplaced(name)) environment_.push_back(line);
        }
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            environment_.push_back(std::string(name) + "=" + (dir / "home" / name).string());
        }
        arguments_.push_back(ZANBO_CLI_EXECUTABLE);
        arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());

        int outPipe[2];
        int errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0) return;
        if (terminalColumns ? !openTerminal(errPipe, *terminalColumns)
                            : pipe2(errPipe, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> argv = pointers(arguments_);
        std::vector<char*> envp = pointers(environment_);
        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        reader_ = std::thread([this, out = outPipe[0], err = errPipe[0]] { readAll(out, err); });
    }

    ~CliRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }

    void signal(int number) const {
        if (pid_ > 0) kill(pid_, number);
    }

    Outcome finish() {
        Outcome outcome;
        if (pid_ <= 0) return outcome;
        int status = 0;
        const auto deadline = started_ + kRunLimit;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        outcome.elapsed = std::chrono::steady_clock::now() - started_;
        reaped_ = true;
        reader_.join();
        outcome.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = out_;
        outcome.err = err_;
        return outcome;
    }

private:
    static bool isReplaced(const std::string& name) {
        for (const char* replaced :
             {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "http_proxy",
              "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            if (name == replaced) return true;
        }
        return false;
    }

    // A pseudo-terminal: ends[0] the side the test reads, ends[1] the child's standard error.
    static bool openTerminal(int ends[2], unsigned short columns) {
        ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) return false;
        const winsize size{.ws_row = 24, .ws_col = columns};
        if (ioctl(ends[0], TIOCSWINSZ, &size) != 0) return false;
        ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return ends[1] >= 0;
    }

    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (std::string& text : strings) result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    }

    void readAll(int out, int err) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        std::string* sinks[2] = {&out_, &err_};
        int open = 2;
        while (open > 0 && poll(fds, 2, -1) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
                if (count > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(count));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }

    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point started_;
    std::thread reader_;
    std::string out_;
    std::string err_;
};

Outcome runCli(const fs::path& dir, const std::vector<std::string>& arguments) {
    return CliRun(dir, arguments).finish();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (line.rfind(start, 0) == 0) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

int requestsFor(const test::TestSite& site, const std::string& path) {
    int count = 0;
    for (const std::string& head : site.requestHeads()) {
        if (head.rfind("GET " + path + " ", 0) == 0) ++count;
    }
    return count;
}

class ZanboCliTest : public ::testing::Test {
protected:
    fs::path bookFile() const { return scratch.path() / (book.title + ".txt"); }
    std::string indexUrl() const { return site.url(kIndexPath); }
    std::string chapterPath(std::size_t chapter) const {
        return kIndexPath + book.chapters[chapter].link;
    }
    // The same book with that chapter's text missing, as Export writes it.
    Text bookFileWithout(std::size_t chapter) const {
        test::SampleBook missing = book;
        missing.chapters[chapter].paragraphs.clear();
        return test::expectedBookFile(missing);
    }
    // Files in the scratch folder, apart from the child's home.
    std::vector<fs::path> writtenFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            if (entry.path().filename() != "home") files.push_back(entry.path().filename());
        }
        return files;
    }

    test::SampleBook book = test::generatedBook(20);
    test::TestSite site;
    test::TempDir scratch;

    void SetUp() override { test::serveBook(site, book, kIndexPath); }
};

TEST_F(ZanboCliTest, WritesTheBookAsTheWindowsExportDoesIntoTheCurrentDirectory) {
    const Outcome run = runCli(scratch.path(), {indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_EQ(run.out, "");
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
    ASSERT_EQ(progress.size(), 10u) << run.err;
    for (std::size_t tenth = 1; tenth <= progress.size(); ++tenth) {
        const std::string counts = std::to_string(2 * tenth) + "/20";
        EXPECT_EQ(progress[tenth - 1].rfind("已下载 " + counts, 0), 0u) << progress[tenth - 1];
    }
    EXPECT_TRUE(contains(progress.back(), "100%"));
    EXPECT_FALSE(contains(run.err, "\r")) << "no redrawing off a terminal";
    EXPECT_FALSE(contains(run.err, "\x1b"));
}

TEST_F(ZanboCliTest, ProgressOnATerminalIsOneLineRedrawnWithinItsWidth) {
    book.chapters[9].title = "第10章 " + std::string(40, 'x') + "天地玄黄宇宙洪荒";
    test::serveBook(site, book, kIndexPath);
    const Outcome run = CliRun(scratch.path(), {indexUrl()}, 60).finish();

    EXPECT_EQ(run.status, 0) << run.err;
    // The terminal turns each line end into CR LF; split into what was drawn over what.
    std::vector<std::string> draws;
    std::size_t begin = run.err.find("作者：");
    ASSERT_NE(begin, std::string::npos) << run.err;
    const std::size_t end = run.err.find("已写入：");
    ASSERT_NE(end, std::string::npos) << run.err;
    for (std::size_t at = run.err.find('\r', begin); at < end; at = run.err.find('\r', at + 1)) {
        const std::size_t next = std::min(run.err.find('\r', at + 1), end);
        draws.push_back(run.err.substr(at + 1, next - at - 1));
    }
    ASSERT_GE(draws.size(), book.chapters.size()) << run.err;
    bool showedLongTitle = false;
    for (const std::string& draw : draws) {
        if (draw.empty() || draw == "\n") continue;  // the line end after the last draw
        ASSERT_GE(draw.size(), 3u);
        EXPECT_EQ(draw.substr(draw.size() - 3), "\x1b[K") << draw;
        const std::string text = draw.substr(0, draw.size() - 3);
        EXPECT_LT(displayWidth(text), 60u) << text;
        EXPECT_TRUE(contains(text, "章/秒")) << text;
        showedLongTitle = showedLongTitle || contains(text, "第10章 xxx");
    }
    EXPECT_TRUE(showedLongTitle);
    EXPECT_EQ(linesStartingWith(run.err, "已下载 "), std::vector<std::string>{});
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
}

TEST_F(ZanboCliTest, Utf8BookFileKeepsTheLayoutAndLineEnds) {
    const fs::path out = scratch.path() / "out";
    fs::create_directory(out);
    const Outcome run = runCli(scratch.path(), {"--utf8", "-o", out.string(), indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(out / (book.title + ".txt")), gbkToUtf8(test::expectedBookFile(book)));
    EXPECT_TRUE(contains(run.err, "已写入：" + (out / (book.title + ".txt")).string()));
}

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
    const Case cases[] = {{{}, 3}, {{"--retries", "0"}, 1}, {{"--retries", "4"}, 5}};
    // A hostile title cannot steer the terminal; the book file keeps it as the window would.
    book.chapters[7].title = "第8章 \x1b[2J清屏";
    test::serveBook(site, book, kIndexPath);
    site.serve(chapterPath(7), test::Page{.status = 404});
    const std::string address = indexUrl() + book.chapters[7].link;
    for (const Case& test : cases) {
        const int before = requestsFor(site, chapterPath(7));
        std::vector<std::string> arguments = test.options;
        arguments.push_back(indexUrl());
        const Outcome run = runCli(scratch.path(), arguments);

        EXPECT_EQ(run.status, 1) << run.err;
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
    EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);
    EXPECT_EQ(test::readFile(plainFile), "x");
}

TEST_F(ZanboCliTest, ReadOnlyDirectoryKeepsItsOldBookFile) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only directories";
    const fs::path shelf = scratch.path() / "shelf";
    fs::create_directory(shelf);
    test::writeFile(shelf / (book.title + ".txt"), "old book");
    fs::permissions(shelf, fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome run = runCli(scratch.path(), {"-o", shelf.string(), indexUrl()});
    fs::permissions(shelf, fs::perms::owner_all);

    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(test::readFile(shelf / (book.title + ".txt")), "old book");
    EXPECT_EQ(std::distance(fs::directory_iterator(shelf), fs::directory_iterator()), 1);
}

TEST_F(ZanboCliTest, InterruptDuringAStalledFetchStopsAtOnceWritingNothingButCookies) {
    site.serve(kIndexPath, test::Page{.headers = {{"Content-Type", "text/html"},
                                                  {"Set-Cookie", "kept=2; Path=/; Max-Age=86400"}},
                                      .body = test::indexPage(book)});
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

    EXPECT_EQ(run.status, 130) << run.err;
    // Within a second on an idle machine; the margin is for sanitizers on busy cores.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
    EXPECT_TRUE(contains(run.err, "已中断，未写入文件。")) << run.err;
    const std::string cookies =
        test::readFile(scratch.path() / "home" / "XDG_DATA_HOME" / "zanbo" / "cookies.txt");
    EXPECT_TRUE(contains(cookies, "\tkept\t2")) << cookies;
    EXPECT_EQ(requestsFor(site, chapterPath(4)), 0);
}

TEST_F(ZanboCliTest, SignalWhileTheIndexStallsEndsWithItsStatus) {
    site.serve(kIndexPath, test::Page{.delay = 100s});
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

TEST_F(ZanboCliTest, SendsTheCookiesTheWindowKept) {
    const fs::path cookieFile = scratch.path() / "home" / "XDG_DATA_HOME" / "zanbo" / "cookies.txt";
    fs::create_directories(cookieFile.parent_path());
    test::writeFile(cookieFile, "127.0.0.1\tFALSE\t/\tFALSE\t4000000000\treader\t42\n");

    const Outcome run = runCli(scratch.path(), {"-q", indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> heads = site.requestHeads();
    ASSERT_FALSE(heads.empty());
    EXPECT_TRUE(contains(heads.front(), "Cookie: reader=42")) << heads.front();
}

TEST_F(ZanboCliTest, QuietSaysNothingWhenEveryChapterArrived) {
    const Outcome run = runCli(scratch.path(), {"--quiet", indexUrl()});

    EXPECT_EQ(run.status, 0);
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
        const std::string shown = test.arguments.empty() ? "(none)" : test.arguments.front();

        EXPECT_EQ(run.status, test.status) << shown << "\n" << run.err;
        EXPECT_TRUE(contains(run.out, test.out)) << shown << "\n" << run.out;
        EXPECT_TRUE(contains(run.err, test.err)) << shown << "\n" << run.err;
        if (test.status == 2) {
            EXPECT_EQ(run.out, "") << shown;
        }
    }
    EXPECT_EQ(site.requestHeads().size(), 0u);
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace zanbo
