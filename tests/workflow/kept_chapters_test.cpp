// A later run of the same book: kept chapters come from the response cache, placeholders and
// pages without the chapter never do.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/book_workflow_fixture.h"
#include "support/scoped_environment.h"
#include "text/gbk.h"
#include "workflow/chapter_placeholder.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

using test::ChapterFreshness;
using test::chapterPageAround;
using test::FakeBookView;
using test::kDone;
using test::kFailed;
using test::Page;
using test::SampleBook;

// Every chapter path is this index path plus the chapter's link, as requestsFor is called below.
const std::string kIndexPath = "/book/2/2593/";
// Seventeen characters long, which is why the placeholder cases add 199 - 17 and 200 - 17 more.
const std::string kNotice = "章节内容正在手打中，请稍等片刻……";

// One run of the program: a session over the shared cache folder, a view and a workflow. Two runs
// of the program never overlap: a test ends one (its session closed, its writes made) before it
// starts the next.
struct ProgramRun {
    // The members are built in their declared order, so book, view and session exist before
    // workflow is handed references to them.
    ProgramRun(const std::string& bookUrl, const std::filesystem::path& cacheFolder,
               const std::filesystem::path& exportFolder)
        : session({}, FetchOptions{.cacheDirectory = cacheFolder}),
          workflow(book, view, session, exportFolder) {
        book.bookUrl = bookUrl;
    }

    BookState book;
    FakeBookView view;
    FetchSession session;
    BookWorkflow workflow;
};

class KeptChapters : public ::testing::Test {
protected:
    // Every run puts its cache in folder/cache and exports into folder, so a later run finds what
    // an earlier one kept.
    std::unique_ptr<ProgramRun> newRun() {
        return std::make_unique<ProgramRun>(site.url(kIndexPath), folder.path() / "cache",
                                            folder.path());
    }
    // The trailing space after the path makes the match exact: "GET /book/2/2593/ " counts index
    // requests only, not a chapter such as "/book/2/2593/1.html".
    int requestsFor(const std::string& path) const {
        int count = 0;
        for (const std::string& head : site.requestHeads()) {
            if (head.rfind("GET " + path + " ", 0) == 0) ++count;
        }
        return count;
    }
    // Counts every request since the fixture began, so tests take differences between two
    // readings.
    std::size_t requestCount() const { return site.requestHeads().size(); }

    test::WithoutProxies withoutProxies;
    test::TempDir folder;
    test::TestSite site;
};

// The first run fetches all 8 chapters; the second sees 10 on the index and should fetch only the
// 2 it lacks; a refreshing third run fetches all 10.
TEST_F(KeptChapters, SecondRunAsksOnlyForTheIndexAndTheNewChapters) {
    SampleBook sample = test::generatedBook(8);
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::Unsaid);
    {
        // The block ends the first run, closing its session, before the index grows and the second
        // run starts.
        auto first = newRun();
        first->workflow.loadBookIndex();
        first->workflow.preloadChapters();
        EXPECT_EQ(first->workflow.chapterSources().fromSite, 8);
    }
    sample.chapters.push_back(test::generatedChapter(8));
    sample.chapters.push_back(test::generatedChapter(9));
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::Unsaid);
    const std::size_t before = requestCount();
    auto second = newRun();
    second->workflow.loadBookIndex();
    second->workflow.preloadChapters();
    // 3 = the index once, plus chapters 8 and 9.
    EXPECT_EQ(requestCount() - before, 3u);
    EXPECT_EQ(requestsFor(kIndexPath + sample.chapters[8].link), 1);
    EXPECT_EQ(requestsFor(kIndexPath + sample.chapters[9].link), 1);
    ASSERT_EQ(second->book.chapterTexts.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(second->book.chapterTexts[k], test::expectedChapterText(sample.chapters[k]));
        // Column 2 of the view holds each chapter's mark.
        EXPECT_EQ(second->view.cellText(static_cast<int>(k), 2), kDone) << k;
    }
    EXPECT_EQ(second->workflow.chapterSources().fromSite, 2);
    EXPECT_EQ(second->workflow.chapterSources().fromStore, 8);
    // Ends the second run before the refreshing one opens the same cache.
    second.reset();

    // Refreshing asks for every chapter again.
    const std::size_t beforeRefresh = requestCount();
    auto refreshed = newRun();
    refreshed->workflow.setRefreshChapters(true);
    refreshed->workflow.loadBookIndex();
    refreshed->workflow.preloadChapters();
    // 11 = the index plus all 10 chapters, with none taken from the cache.
    EXPECT_EQ(requestCount() - beforeRefresh, 11u);
    EXPECT_EQ(refreshed->workflow.chapterSources().fromSite, 10);
}

// Chapter 1 is served as a placeholder notice and must count as failed and empty, and must never
// be kept.
TEST_F(KeptChapters, PlaceholderIsMarkedFailedCountedEmptyAndAskedForAgain) {
    const SampleBook sample = test::generatedBook(3);
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::OneDay);
    const std::string placeholderPath = kIndexPath + sample.chapters[1].link;
    // The page claims to stay fresh for a day, yet the later Preload must still ask the site for
    // it.
    site.serve(placeholderPath, Page{.headers = {{"Cache-Control", "max-age=86400"}},
                                     .body = chapterPageAround("&nbsp;&nbsp;" + kNotice)});
    auto run = newRun();
    run->workflow.loadBookIndex();
    run->workflow.preloadChapters();
    EXPECT_EQ(run->view.column(2), (std::vector<Text>{kDone, kFailed, kDone}));
    EXPECT_EQ(run->book.chapterTexts[1], "");
    EXPECT_EQ(run->workflow.chapterOutcome(1).kind, ChapterOutcome::Kind::Placeholder);
    EXPECT_NE(gbkToUtf8(run->view.toolTips[{1, 2}]).find("placeholder"), std::string::npos);
    run->workflow.exportBook();
    // Export still goes ahead and reports the one empty chapter.
    EXPECT_EQ(run->view.messages.back(), test::emptyChaptersMessage(1));

    // Typed in since: the next Preload asks the site, not the cache.
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::OneDay);
    run->workflow.preloadChapters();
    // 2 = the first Preload and this one; the placeholder was not answered from the cache.
    EXPECT_EQ(requestsFor(placeholderPath), 2);
    EXPECT_EQ(run->book.chapterTexts[1], test::expectedChapterText(sample.chapters[1]));
    EXPECT_EQ(run->view.cellText(1, 2), kDone);
}

// A page with the throttle text and a day's freshness must not be kept, within one run or across
// runs.
TEST_F(KeptChapters, ThrottlePageIsNotKeptAndTheNextPassAsksAgain) {
    const SampleBook sample = test::generatedBook(2);
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::OneDay);
    const std::string throttledPath = kIndexPath + sample.chapters[0].link;
    site.serve(throttledPath, Page{.headers = {{"Cache-Control", "max-age=86400"}},
                                   .body = utf8ToGbk("<html><body>访问太频繁</body></html>")});
    auto run = newRun();
    run->workflow.loadBookIndex();
    run->workflow.preloadChapters();
    EXPECT_EQ(run->view.cellText(0, 2), kFailed);
    run->workflow.preloadChapters();
    EXPECT_EQ(requestsFor(throttledPath), 2);
    run.reset();
    // And the next run too.
    auto next = newRun();
    next->workflow.loadBookIndex();
    next->workflow.preloadChapters();
    // The third request comes from the new run, while chapter 1, kept by the first run, is asked
    // for once only.
    EXPECT_EQ(requestsFor(throttledPath), 3);
    EXPECT_EQ(requestsFor(kIndexPath + sample.chapters[1].link), 1);
}

TEST_F(KeptChapters, UnusableStoreMakesEveryRunAPlainDownload) {
    const SampleBook sample = test::generatedBook(4);
    test::serveBook(site, sample, kIndexPath, ChapterFreshness::Unsaid);
    // A file where the cache's folder should be: nothing can be kept.
    std::ofstream(folder.path() / "cache") << "not a folder";
    for (int run = 0; run < 2; ++run) {
        auto program = newRun();
        program->workflow.loadBookIndex();
        program->workflow.preloadChapters();
        EXPECT_EQ(program->view.column(2), std::vector<Text>(4, kDone)) << run;
        EXPECT_EQ(program->workflow.chapterSources().fromSite, 4) << run;
    }
    // 10 = two runs, each asking for the index plus 4 chapters.
    EXPECT_EQ(requestCount(), 10u);
}

// What the sample site's --grow does: each index request adds chapters for the next one.
TEST_F(KeptChapters, GrowingSampleBookAddsChaptersAfterEachIndexRequest) {
    // Each index request adds 2 chapters for the next one: the first run sees 3, the second sees
    // 5.
    test::serveGrowingBook(site, test::generatedBook(3), kIndexPath, 2, ChapterFreshness::Unsaid);
    auto first = newRun();
    first->workflow.loadBookIndex();
    first->workflow.preloadChapters();
    EXPECT_EQ(first->view.rowCount(), 3);
    first.reset();
    const std::size_t before = requestCount();
    auto second = newRun();
    second->workflow.loadBookIndex();
    second->workflow.preloadChapters();
    ASSERT_EQ(second->view.rowCount(), 5);
    // 3 = the index, plus the 2 chapters added since the first run.
    EXPECT_EQ(requestCount() - before, 3u);
    // The grown book's first five chapters are expected to equal a freshly generated five-chapter
    // book.
    const SampleBook grown = test::generatedBook(5);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(second->book.chapterTexts[k], test::expectedChapterText(grown.chapters[k]));
    }
    EXPECT_EQ(second->workflow.chapterSources().fromSite, 2);
}

TEST(ChapterPlaceholder, ShortTextWithANotice) {
    const auto repeated = [](const std::string& part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += part;
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        bool placeholder;
    } cases[] = {
        {"the notice", kNotice, true},
        {"the notice among blanks", "\r\n    " + kNotice + "　　\r\n", true},
        {"another wording", "内容更新后，请重新刷新页面，即可获取最新更新！", true},
        {"199 characters", kNotice + repeated("字", 199 - 17), true},
        {"200 characters", kNotice + repeated("字", 200 - 17), false},
        {"blanks not counted", kNotice + repeated("　 字", 199 - 17), true},
        {"short chapter without a notice", "他笑了。", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // isPlaceholderChapter is handed GBK bytes, the encoding the site's pages use.
        EXPECT_EQ(isPlaceholderChapter(utf8ToGbk(c.text)), c.placeholder) << c.name;
    }
}

}  // namespace
}  // namespace zanbo
