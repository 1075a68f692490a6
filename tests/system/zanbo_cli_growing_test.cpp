// zanbo-cli run again on a book that has grown: only the index and the new chapters are asked
// for, --refresh asks for every chapter, and the summary says where the chapters came from.
#include <gtest/gtest.h>

#include <string>

#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

using test::contains;
using test::kIndexPath;
using test::Outcome;
using test::requestsFor;
using test::runCli;
using test::ZanboCliTest;

class ZanboCliGrowingTest : public ZanboCliTest {
protected:
    void SetUp() override { serveBook(site, book, kIndexPath, test::ChapterFreshness::Unsaid); }

    void grow(int chapters) {
        for (int added = 0; added < chapters; ++added) {
            book.chapters.push_back(test::generatedChapter(static_cast<int>(book.chapters.size())));
        }
        serveBook(site, book, kIndexPath, test::ChapterFreshness::Unsaid);
    }
};

TEST_F(ZanboCliGrowingTest, SecondRunAsksOnlyForWhatIsNew) {
    const Outcome first = runCli(scratch.path(), {indexUrl()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(contains(first.err, "本次从站点下载 20 章，沿用已存 0 章\n")) << first.err;

    grow(2);
    const std::size_t before = site.requestHeads().size();
    const Outcome second = runCli(scratch.path(), {indexUrl()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(site.requestHeads().size() - before, 3u);
    EXPECT_EQ(requestsFor(site, chapterPath(20)), 1);
    EXPECT_EQ(requestsFor(site, chapterPath(21)), 1);
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_TRUE(contains(second.err, "本次从站点下载 2 章，沿用已存 20 章\n")) << second.err;
}

TEST_F(ZanboCliGrowingTest, RefreshAsksForEveryChapterAgain) {
    ASSERT_EQ(runCli(scratch.path(), {indexUrl()}).status, 0);
    const std::size_t before = site.requestHeads().size();
    const Outcome refreshed = runCli(scratch.path(), {"--refresh", indexUrl()});
    EXPECT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(site.requestHeads().size() - before, book.chapters.size() + 1);
    EXPECT_TRUE(contains(refreshed.err, "本次从站点下载 20 章，沿用已存 0 章\n")) << refreshed.err;
    // What it asked for is kept as before.
    const std::size_t afterRefresh = site.requestHeads().size();
    ASSERT_EQ(runCli(scratch.path(), {indexUrl()}).status, 0);
    EXPECT_EQ(site.requestHeads().size() - afterRefresh, 1u);
}

// A refresh that the site answers with errors or a body cut off loses no kept chapter: the book
// it writes is whole, the summary says how many kept their copy, and the next run asks for none.
TEST_F(ZanboCliGrowingTest, RefreshThatTheSiteFailsKeepsEveryKeptChapter) {
    ASSERT_EQ(runCli(scratch.path(), {indexUrl()}).status, 0);
    const Text whole = test::readFile(bookFile());
    site.serve(chapterPath(2), test::Page{.status = 503, .body = "busy"});
    site.serve(chapterPath(5), test::Page{.status = 404, .body = "gone"});
    site.serve(chapterPath(8), test::Page{.status = 500, .body = "broken"});
    site.serve(chapterPath(11), test::Page{.body = std::string(4000, 'x'), .cutAfter = 100});

    const Outcome refreshed = runCli(scratch.path(), {"--refresh", "--retries", "0", indexUrl()});
    EXPECT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(test::readFile(bookFile()), whole);
    EXPECT_TRUE(contains(refreshed.err, "本次从站点下载 16 章，沿用已存 4 章\n")) << refreshed.err;
    EXPECT_TRUE(contains(refreshed.err, "4 章刷新失败，沿用已存内容\n")) << refreshed.err;

    const std::size_t before = site.requestHeads().size();
    const Outcome next = runCli(scratch.path(), {indexUrl()});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(site.requestHeads().size() - before, 1u) << "the index alone";
    EXPECT_EQ(test::readFile(bookFile()), whole);
}

TEST_F(ZanboCliGrowingTest, PlaceholderIsListedAsEmptyWithItsReason) {
    site.serve(chapterPath(3),
               test::Page{.body = utf8ToGbk("<div id=\"content\">章节内容正在手打中，请稍等片刻……"
                                            "<script>read2();</script></div>")});
    const Outcome run = runCli(scratch.path(), {"--retries", "1", indexUrl()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(requestsFor(site, chapterPath(3)), 2);
    EXPECT_TRUE(contains(run.err, "1章内容为空：\n")) << run.err;
    EXPECT_TRUE(contains(run.err, site.url(chapterPath(3)) + "  ")) << run.err;
    EXPECT_TRUE(contains(run.err, "(placeholder")) << run.err;
}

TEST_F(ZanboCliGrowingTest, HelpNamesRefresh) {
    const Outcome help = runCli(scratch.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "--refresh"));
    EXPECT_TRUE(contains(help.out, "沿用已存"));
}

}  // namespace
}  // namespace zanbo
