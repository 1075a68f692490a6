/*
 * Drives zanbo-cli's shelf commands through faults and checks that the shelf and the book files
 * come out whole. The faults are an update killed while a chapter response is held back, a shelf
 * file holding something other than a shelf, and a data folder that cannot be written. HeldPage
 * stalls one chapter's response until the program asks for it, so the kill lands at a known point
 * in the update. asOrdinaryUser and giveToOrdinaryUser work as a pair: the tree is first handed to
 * user 65534, then each run goes through setpriv as that user, so folder permissions bind even
 * when the suite runs as root. When not run as root, both leave things as they are.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "support/held_page.h"
#include "support/shelf_cli_fixture.h"

namespace zanbo::test {
namespace {

TEST_F(ShelfCliTest, KilledUpdateLosesNothingAndTheNextOneCompletes) {
    // The add stores 10 chapters; the grown index served next lists 30, so the update has 20 new
    // ones to fetch.
    const SampleBook first = shelfSampleBook(0, 10);
    serveBook(site, first, shelfIndexPath(0), ChapterFreshness::Unsaid);
    ASSERT_EQ(run({"add", indexUrl(0)}).status, 0);
    const std::string earlierFile = readFile(bookFile(first));

    const SampleBook grown = shelfSampleBook(0, 30);
    serveBook(site, grown, shelfIndexPath(0), ChapterFreshness::Unsaid);
    HeldPage held;
    // Chapter index 20 is the 21st; its response waits until held.release().
    const SampleChapter& chapter = grown.chapters[20];
    site.serve(shelfIndexPath(0) + chapter.link,
               held.responder(Page{.headers = {{"Content-Type", "text/html"}},
                                   .body = chapterPage(grown, chapter)}));
    {
        std::vector<std::string> arguments{ZANBO_CLI_EXECUTABLE, "update"};
        ChildProcess update(arguments, isolatedEnvironment(home()), {.directory = scratch.path()});
        // The kill comes only once the update is waiting on that chapter, so it falls in the
        // middle of fetching the new ones.
        ASSERT_TRUE(held.waitUntilAsked());
        update.signal(SIGKILL);
        // finish gives -1 for the process ended by SIGKILL.
        EXPECT_EQ(update.finish(kRunLimit).status, -1);
    }
    // Let go only after the child is gone, so the site can answer that chapter in the next update.
    held.release();
    // The earlier book file is whole.
    EXPECT_EQ(readFile(bookFile(first)), earlierFile);
    const int askedBefore = chapterRequests(0);

    const Outcome completed = run({"update"});
    ASSERT_EQ(completed.status, 0) << completed.err;
    EXPECT_EQ(readFile(bookFile(grown)), expectedBookFile(grown));
    // Chapters stored before the kill were not asked again: at most the one in flight and the
    // one held.
    EXPECT_LE(chapterRequests(0) - askedBefore, 30 - 20 + 1);
    EXPECT_TRUE(contains(completed.out, "共 30 章")) << completed.out;
}

TEST_F(ShelfCliTest, DamagedShelfIsMovedAsideAndANewOneStarts) {
    // Plain text instead of a database; the file moved aside must keep it byte for byte.
    const std::string damage = "not a shelf at all, but the reader's own notes\n";
    fs::create_directories(dataFolder());
    writeFile(shelfFile(), damage);
    const SampleBook book = shelfSampleBook(0, 3);
    serveBook(site, book, shelfIndexPath(0), ChapterFreshness::Unsaid);

    const Outcome added = run({"add", indexUrl(0)});
    EXPECT_EQ(added.status, 0) << added.err;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dataFolder())) {
        // Only the prefix is matched, since this test does not fix the rest of the moved-aside
        // name.
        if (entry.path().filename().string().starts_with("shelf.sqlite.damaged-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside.front()), damage);
    // The error output names where the damaged file went.
    EXPECT_TRUE(contains(added.err, aside.front().string())) << added.err;
    EXPECT_EQ(readFile(bookFile(book)), expectedBookFile(book));
    EXPECT_TRUE(contains(run({"list"}).out, "《" + book.title + "》"));
}

// Runs zanbo-cli as a user who is not the superuser, who could write anywhere.
std::vector<std::string> asOrdinaryUser(std::vector<std::string> arguments) {
    if (::geteuid() != 0) return arguments;
    // For example, as root {"zanbo-cli", "update"} becomes {"setpriv", "--reuid=65534",
    // "--regid=65534", "--clear-groups", "zanbo-cli", "update"}.
    arguments.insert(arguments.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return arguments;
}

void giveToOrdinaryUser(const fs::path& top) {
    if (::geteuid() != 0) return;
    // The top folder is changed first, then every entry beneath it; lchown changes a symbolic link
    // itself rather than what it points to.
    ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
}

TEST_F(ShelfCliTest, ReadOnlyDataFolderChangesNothing) {
    const SampleBook book = shelfSampleBook(0, 4);
    // Each later read of the index lists 2 more chapters, so the book expected at the end has 4 +
    // 2 = 6.
    serveGrowingBook(site, book, shelfIndexPath(0), 2, ChapterFreshness::Unsaid);
    // Handed over before the first run, so user 65534 can create the home, the shelf and the book
    // file under the scratch folder.
    giveToOrdinaryUser(scratch.path());
    const auto runAsUser = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), ZANBO_CLI_EXECUTABLE);
        return ChildProcess(asOrdinaryUser(arguments), isolatedEnvironment(home()),
                            {.directory = scratch.path()})
            .finish(kRunLimit);
    };
    const Outcome added = runAsUser({"add", indexUrl(0)});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string shelfBefore = readFile(shelfFile());
    const std::string fileBefore = readFile(bookFile(book));

    // Read and execute only: the folder's entries can be read, but nothing can be made, renamed or
    // removed in it.
    fs::permissions(dataFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    const Outcome updated = runAsUser({"update"});
    const Outcome listed = runAsUser({"list"});
    // Restored before any check, so a failing expectation cannot leave the folder locked and the
    // last update below can write.
    fs::permissions(dataFolder(), fs::perms::owner_all);

    // 4 is the status when the shelf cannot be written; list also ends with 4 while the folder is
    // read-only.
    EXPECT_EQ(updated.status, 4) << updated.err;
    EXPECT_TRUE(contains(updated.err, "无法写入书架")) << updated.err;
    EXPECT_TRUE(contains(updated.err, shelfFile().string())) << updated.err;
    EXPECT_EQ(listed.status, 4) << listed.err;
    EXPECT_EQ(readFile(shelfFile()), shelfBefore);
    EXPECT_EQ(readFile(bookFile(book)), fileBefore);
    // Nothing of the shelf was moved aside either.
    for (const auto& entry : fs::directory_iterator(dataFolder())) {
        // Nothing named as a damaged shelf may appear.
        EXPECT_FALSE(entry.path().filename().string().starts_with("shelf.sqlite.damaged-"));
    }

    // Writable again, the update goes through with everything kept.
    const Outcome again = runAsUser({"update"});
    EXPECT_EQ(again.status, 0) << again.err;
    const SampleBook grown = shelfSampleBook(0, 6);
    EXPECT_EQ(readFile(bookFile(grown)), expectedBookFile(grown));
}

}  // namespace
}  // namespace zanbo::test
