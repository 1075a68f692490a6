// An unattended shelf update: one run at a time, a site that says stop left alone, the exit
// status of a check, and the desktop notice on the test's own session bus.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>

#include "support/held_page.h"
#include "support/notification_server.h"
#include "support/private_session_bus.h"
#include "support/shelf_cli_fixture.h"
#include "text/gbk.h"

namespace zanbo::test {
namespace {

const std::string kBusyMessage = "另一个书架更新正在进行";

// The same environment without any session bus, or with the given one.
std::vector<std::string> environmentWithBus(const fs::path& home, const std::string& bus) {
    std::vector<std::string> lines = isolatedEnvironment(home);
    std::erase_if(lines, [](const std::string& line) {
        return line.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    });
    if (!bus.empty()) lines.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    return lines;
}

// Watches a file for being opened: a run waiting for the shelf opens its lock file at each try.
class FileOpens {
public:
    explicit FileOpens(const fs::path& file)
        : descriptor_(inotify_init1(IN_CLOEXEC)),
          watch_(inotify_add_watch(descriptor_, file.c_str(), IN_OPEN)) {}
    ~FileOpens() { close(descriptor_); }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // Whether an open came since the watch began, waiting for one.
    bool waitForOne() {
        if (watch_ < 0) return false;
        pollfd ready{.fd = descriptor_, .events = POLLIN, .revents = 0};
        const int limit = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit).count());
        return poll(&ready, 1, limit) == 1;
    }

private:
    int descriptor_;
    int watch_;
};

class UnattendedShelfTest : public ShelfCliTest {
protected:
    fs::path lockFile() const { return dataFolder() / "shelf.lock"; }

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{ZANBO_CLI_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return std::make_unique<ChildProcess>(all, isolatedEnvironment(home()),
                                              ChildOptions{.directory = scratch.path()});
    }

    Outcome runOnBus(const std::vector<std::string>& arguments, const std::string& bus) {
        std::vector<std::string> all{ZANBO_CLI_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ChildProcess(all, environmentWithBus(home(), bus), {.directory = scratch.path()})
            .finish(kRunLimit);
    }

    // A shelved book of 10 chapters grown to 20, the 15th held back by the site until released.
    void shelveGrowingBookHeldAt(HeldPage& held) {
        serveBook(site, shelfSampleBook(0, 10), shelfIndexPath(0), ChapterFreshness::Unsaid);
        ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
        const SampleBook grown = shelfSampleBook(0, 20);
        serveBook(site, grown, shelfIndexPath(0), ChapterFreshness::Unsaid);
        const SampleChapter& chapter = grown.chapters[14];
        site.serve(shelfIndexPath(0) + chapter.link,
                   held.responder(Page{.headers = {{"Content-Type", "text/html"}},
                                       .body = chapterPage(grown, chapter)}));
    }
};

TEST_F(UnattendedShelfTest, SecondRunFindsTheShelfTakenAndEndsAtOnce) {
    HeldPage held;
    shelveGrowingBookHeldAt(held);
    const std::unique_ptr<ChildProcess> first = start({"update"});
    ASSERT_TRUE(held.waitUntilAsked());

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"update"}, {"add", indexUrl(1)}, {"remove", "1"}}) {
        const Outcome second = run(arguments);
        EXPECT_EQ(second.status, 5) << arguments.front() << ": " << second.err;
        EXPECT_TRUE(contains(second.err, kBusyMessage)) << second.err;
    }
    // The list reads what the update has stored so far, without waiting for it.
    const Outcome listed = run({"list", "--json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json books = nlohmann::json::parse(listed.out);
    ASSERT_EQ(books.size(), 1u) << listed.out;
    EXPECT_EQ(books[0].at("chapters"), 20);
    // At least those before the held chapter's predecessor, which may still be being stored.
    EXPECT_GE(books[0].at("held").get<int>(), 13);

    held.release();
    const Outcome completed = first->finish(kRunLimit);
    EXPECT_EQ(completed.status, 0) << completed.err;
    EXPECT_EQ(readFile(bookFile(shelfSampleBook(0, 20))), expectedBookFile(shelfSampleBook(0, 20)));
    // Nothing was asked by the runs that found the shelf taken.
    EXPECT_EQ(chapterRequests(0), 20);
    EXPECT_EQ(indexRequests(1), 0);
}

TEST_F(UnattendedShelfTest, WaitingRunGoesOnAfterTheFirstAndAsksNothingTwice) {
    HeldPage held;
    shelveGrowingBookHeldAt(held);
    const std::unique_ptr<ChildProcess> first = start({"update"});
    ASSERT_TRUE(held.waitUntilAsked());
    FileOpens opens(lockFile());
    const std::unique_ptr<ChildProcess> second = start({"update", "--wait"});
    ASSERT_TRUE(opens.waitForOne());

    held.release();
    const Outcome firstDone = first->finish(kRunLimit);
    const Outcome secondDone = second->finish(kRunLimit);
    EXPECT_EQ(firstDone.status, 0) << firstDone.err;
    EXPECT_EQ(secondDone.status, 0) << secondDone.err;
    EXPECT_TRUE(contains(firstDone.out, "新增 10 章，共 20 章")) << firstDone.out;
    EXPECT_TRUE(contains(secondDone.out, "没有新章节")) << secondDone.out;
    EXPECT_FALSE(contains(secondDone.err, kBusyMessage)) << secondDone.err;
    // Each new chapter was asked for once.
    EXPECT_EQ(chapterRequests(0), 20);
    EXPECT_EQ(readFile(bookFile(shelfSampleBook(0, 20))), expectedBookFile(shelfSampleBook(0, 20)));
}

TEST_F(UnattendedShelfTest, CtrlCEndsTheWaitForTheShelf) {
    HeldPage held;
    shelveGrowingBookHeldAt(held);
    const std::unique_ptr<ChildProcess> first = start({"update"});
    ASSERT_TRUE(held.waitUntilAsked());
    FileOpens opens(lockFile());
    const std::unique_ptr<ChildProcess> second = start({"update", "--wait"});
    ASSERT_TRUE(opens.waitForOne());

    second->signal(SIGINT);
    const Outcome interrupted = second->finish(kRunLimit);
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_TRUE(contains(interrupted.err, "已中断")) << interrupted.err;
    held.release();
    EXPECT_EQ(first->finish(kRunLimit).status, 0);
    EXPECT_EQ(chapterRequests(0), 20);
}

TEST_F(UnattendedShelfTest, SiteThatKeepsRefusingIsLeftUntilTheNextRun) {
    TestSite otherSite;
    const std::string otherPath = shelfIndexPath(2);
    // Another host: the same server is "localhost" to the update, a site of its own.
    std::string otherUrl = otherSite.url(otherPath);
    otherUrl.replace(otherUrl.find("127.0.0.1"), 9, "localhost");
    for (int k = 0; k < 2; ++k) {
        serveBook(site, shelfSampleBook(k, 3), shelfIndexPath(k), ChapterFreshness::Unsaid);
    }
    serveBook(otherSite, shelfSampleBook(2, 3), otherPath, ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0), indexUrl(1), otherUrl}).status, 0);

    // Every book grew; the first site answers the first 10 chapters it is asked, then 429.
    const SampleBook grown = shelfSampleBook(0, 23);
    serveBook(site, grown, shelfIndexPath(0), ChapterFreshness::Unsaid);
    std::atomic<int> asked{0};
    for (std::size_t k = 3; k < grown.chapters.size(); ++k) {
        const Page page{.headers = {{"Content-Type", "text/html"}},
                        .body = chapterPage(grown, grown.chapters[k])};
        site.serve(shelfIndexPath(0) + grown.chapters[k].link, [&asked, page](const std::string&) {
            return ++asked <= 10 ? page : Page{.status = 429};
        });
    }
    serveBook(site, shelfSampleBook(1, 5), shelfIndexPath(1), ChapterFreshness::Unsaid);
    serveBook(otherSite, shelfSampleBook(2, 5), otherPath, ChapterFreshness::Unsaid);

    const Outcome stopped = run({"update", "--retries", "2"});
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "站点 127.0.0.1 要求暂停，其余 2 本书留待下次更新"))
        << stopped.err;
    // Three refusals, then nothing more: not the rest of the book, not the next book's index.
    EXPECT_EQ(asked.load(), 13);
    EXPECT_EQ(indexRequests(1), 1);
    // The other site's book went on.
    EXPECT_EQ(readFile(bookFile(shelfSampleBook(2, 5))), expectedBookFile(shelfSampleBook(2, 5)));
    // What arrived is kept, and the book's file was written with it.
    const nlohmann::json books = nlohmann::json::parse(run({"list", "--json"}).out);
    EXPECT_EQ(books.at(0).at("held"), 13) << books.dump();
    EXPECT_TRUE(contains(readFile(bookFile(grown)), utf8ToGbk(grown.chapters[12].title)));

    serveBook(site, grown, shelfIndexPath(0), ChapterFreshness::Unsaid);
    const int askedBefore = chapterRequests(0);
    const Outcome resumed = run({"update"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // Only the chapters left: the three refused and the seven never asked.
    EXPECT_EQ(chapterRequests(0) - askedBefore, 10);
    EXPECT_EQ(readFile(bookFile(grown)), expectedBookFile(grown));
    EXPECT_EQ(readFile(bookFile(shelfSampleBook(1, 5))), expectedBookFile(shelfSampleBook(1, 5)));
}

TEST_F(UnattendedShelfTest, CheckTellsScriptsWhetherAnythingIsNew) {
    serveBook(site, shelfSampleBook(0, 5), shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    const struct {
        const char* name;
        int chapters;  // listed by the index; 0: the index cannot be read
        int status;
    } cases[] = {
        {"nothing new", 5, 0},
        {"new chapters", 7, 10},
        // The check before listed them, but none is fetched yet.
        {"listed before, not fetched yet", 7, 10},
        // Whether that book has news is unknown.
        {"index unreadable", 0, 3},
    };
    for (const auto& row : cases) {
        if (row.chapters > 0) {
            serveBook(site, shelfSampleBook(0, row.chapters), shelfIndexPath(0),
                      ChapterFreshness::Unsaid);
        } else {
            site.serve(shelfIndexPath(0), Page{.status = 500});
        }
        const Outcome checked = run({"update", "--check"});
        EXPECT_EQ(checked.status, row.status) << row.name << ": " << checked.err;
    }
    EXPECT_EQ(chapterRequests(0), 5);
}

TEST_F(UnattendedShelfTest, NoticeTellsWhichBooksGotChapters) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    NotificationServer server(bus.address(), {"body"});
    ASSERT_TRUE(server.serving());
    for (int k = 0; k < 2; ++k) {
        serveBook(site, shelfSampleBook(k, 3), shelfIndexPath(k), ChapterFreshness::Unsaid);
    }
    ASSERT_EQ(runOnBus({"add", indexUrl(0), indexUrl(1)}, bus.address()).status, 0);
    // add sends none.
    EXPECT_TRUE(server.notices().empty());

    serveBook(site, shelfSampleBook(0, 5), shelfIndexPath(0), ChapterFreshness::Unsaid);
    const Outcome updated = runOnBus({"update", "-q", "--notify"}, bus.address());
    EXPECT_EQ(updated.status, 0) << updated.err;
    ASSERT_EQ(server.notices().size(), 1u);
    EXPECT_EQ(server.notices()[0].summary, "Zanbo小说网下载器");
    EXPECT_EQ(server.notices()[0].body, "《" + shelfSampleBook(0, 5).title + "》 新增 2 章");

    const Outcome unchanged = runOnBus({"update", "-q", "--notify"}, bus.address());
    EXPECT_EQ(unchanged.status, 0) << unchanged.err;
    EXPECT_EQ(server.notices().size(), 1u);
}

TEST_F(UnattendedShelfTest, NoticeWithoutASessionBusSaysNothingMore) {
    serveBook(site, shelfSampleBook(0, 3), shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    serveBook(site, shelfSampleBook(0, 5), shelfIndexPath(0), ChapterFreshness::Unsaid);

    const Outcome updated = runOnBus({"update", "-q", "--notify"}, "");
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.out, "《" + shelfSampleBook(0, 5).title + "》 新增 2 章，共 5 章\n");
    EXPECT_EQ(updated.err, "");
}

}  // namespace
}  // namespace zanbo::test
