// The workflow in the real window, offscreen, against a local server: loading an index of
// 10,000 chapters into the chapter list, and a Preload whose fetches wait in Qt's event loop,
// beside the same fetches made by libcurl alone.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "workflow/book_workflow.h"

namespace {

// The real window, but the index's message box is counted instead of waiting for OK.
class UnattendedView final : public zanbo::BookView {
public:
    explicit UnattendedView(zanbo::MainWindow& window) : window_(window) {}

    int appendRow(const zanbo::Text& title) override { return window_.appendRow(title); }
    void setCellText(int row, int column, const zanbo::Text& text) override {
        window_.setCellText(row, column, text);
    }
    void setCellToolTip(int row, int column, const zanbo::Text& tip) override {
        window_.setCellToolTip(row, column, tip);
    }
    zanbo::Text cellText(int row, int column) const override {
        return window_.cellText(row, column);
    }
    int rowCount() const override { return window_.rowCount(); }
    int currentRow() const override { return window_.currentRow(); }
    void setCaption(const zanbo::Text& caption) override { window_.setCaption(caption); }
    void showMessage(const zanbo::Text&) override { ++messages; }
    void processPendingEvents() override { window_.processPendingEvents(); }
    zanbo::FetchWaiter& fetchWaiter() override { return window_.fetchWaiter(); }
    void setPreloadEnabled(bool enabled) override { window_.setPreloadEnabled(enabled); }
    void scrollToRow(int row) override { window_.scrollToRow(row); }

    int messages = 0;

private:
    zanbo::MainWindow& window_;
};

// A fresh shown window with a workflow over the book at address.
struct BookInAWindow {
    BookInAWindow(const std::string& address, zanbo::FetchSession& session)
        : book{.bookUrl = address}, workflow(book, view, session, ".") {
        window.show();
        QApplication::processEvents();
    }

    zanbo::MainWindow window;
    UnattendedView view{window};
    zanbo::BookState book;
    zanbo::BookWorkflow workflow;
};

bool everyChapterArrived(const zanbo::BookState& book, int chapters) {
    const zanbo::TextList& texts = book.chapterTexts;
    return texts.size() == static_cast<std::size_t>(chapters) &&
           std::count(texts.begin(), texts.end(), "") == 0;
}

void BM_LoadIndexOf10000Chapters(benchmark::State& state) {
    zanbo::test::TestSite site;
    zanbo::test::serveBook(site, zanbo::test::generatedBook(10000, 1), "/book/2/2593/");
    zanbo::FetchSession session{std::filesystem::path()};
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<BookInAWindow>(site.url("/book/2/2593/"), session);
        state.ResumeTiming();

        open->workflow.loadBookIndex();

        state.PauseTiming();
        if (open->view.rowCount() != 10000) state.SkipWithError("rows missing");
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadIndexOf10000Chapters)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a chapter costs beyond its transfer: the wait in a nested event loop, the repaint of the
// row's mark, the HTML to text.
void BM_Preload1000ChaptersInTheWindow(benchmark::State& state) {
    constexpr int kChapters = 1000;
    zanbo::test::TestSite site;
    zanbo::test::serveBook(site, zanbo::test::generatedBook(kChapters), "/book/2/2593/");
    zanbo::FetchSession session{std::filesystem::path()};
    std::chrono::steady_clock::duration preloading{};
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<BookInAWindow>(site.url("/book/2/2593/"), session);
        open->workflow.loadBookIndex();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        open->workflow.preloadChapters();
        preloading += std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        if (!everyChapterArrived(open->book, kChapters)) state.SkipWithError("chapters missing");
        open.reset();
        state.ResumeTiming();
    }
    state.counters["ms_per_chapter"] =
        std::chrono::duration<double, std::milli>(preloading).count() /
        (static_cast<double>(state.iterations()) * kChapters);
}
BENCHMARK(BM_Preload1000ChaptersInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t discardBody(char*, std::size_t size, std::size_t count, void* bytes) {
    *static_cast<std::size_t*>(bytes) += size * count;
    return size * count;
}

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// The floor a Preload is measured against: plain GETs on one kept-alive connection, with nothing
// done with the bodies.
class CurlAlone {
public:
    CurlAlone() : easy_(curl_easy_init()) {
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &discardBody);
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, &bytes_);
        curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
    }

    // Fetches every address in turn and returns how long that took.
    std::chrono::steady_clock::duration fetchAll(const std::vector<std::string>& addresses) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& address : addresses) {
            curl_easy_setopt(easy_.get(), CURLOPT_URL, address.c_str());
            curl_easy_perform(easy_.get());
        }
        return std::chrono::steady_clock::now() - start;
    }
    std::size_t bytes() const { return bytes_; }

private:
    std::unique_ptr<CURL, CurlEasyDeleter> easy_;
    std::size_t bytes_ = 0;
};

// Chapters of about 20 KB, each answered after 20 ms, as a slow site would. A shared machine's
// load drifts by more than the few per cent measured here, so each round times libcurl alone
// over the 200 pages and then the Preload over the same pages; the ratio is taken over all
// rounds, and, since a round now and then runs on a busy host, the median of the rounds' ratios.
// (Interleaving them chapter by chapter would hide the Preload's next download behind
// libcurl's.) Goal: a ratio of 1.03 or less.
void BM_Preload200SlowChaptersBesideCurlAlone(benchmark::State& state) {
    constexpr int kChapters = 200;
    constexpr std::chrono::milliseconds kAnswerDelay{20};
    constexpr int kParagraphsFor20KB = 140;
    const zanbo::test::WithoutProxies noProxies;
    zanbo::test::TestSite site;
    const zanbo::test::SampleBook sample =
        zanbo::test::generatedBook(kChapters, kParagraphsFor20KB);
    const std::string indexPath = "/book/2/2593/";
    zanbo::test::serveBook(site, sample, indexPath);
    std::vector<std::string> addresses;
    for (const zanbo::test::SampleChapter& chapter : sample.chapters) {
        site.serve(indexPath + chapter.link,
                   zanbo::test::Page{.headers = {{"Content-Type", "text/html"}},
                                     .body = zanbo::test::chapterPage(sample, chapter),
                                     .delay = kAnswerDelay});
        addresses.push_back(site.url(indexPath + chapter.link));
    }
    zanbo::FetchSession session{std::filesystem::path()};
    CurlAlone curl;
    std::chrono::steady_clock::duration preloading{};
    std::chrono::steady_clock::duration curlAlone{};
    std::vector<double> roundRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const auto curlRound = curl.fetchAll(addresses);
        curlAlone += curlRound;
        auto open = std::make_unique<BookInAWindow>(site.url(indexPath), session);
        open->workflow.loadBookIndex();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        open->workflow.preloadChapters();
        const auto preloadRound = std::chrono::steady_clock::now() - start;
        preloading += preloadRound;
        roundRatios.push_back(std::chrono::duration<double>(preloadRound).count() /
                              std::chrono::duration<double>(curlRound).count());

        state.PauseTiming();
        if (!everyChapterArrived(open->book, kChapters)) state.SkipWithError("chapters missing");
        open.reset();
        state.ResumeTiming();
    }
    const auto perChapter = [&](std::chrono::steady_clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               (static_cast<double>(state.iterations()) * kChapters);
    };
    state.counters["preload_ms_per_chapter"] = perChapter(preloading);
    state.counters["curl_ms_per_chapter"] = perChapter(curlAlone);
    state.counters["ratio"] = perChapter(preloading) / perChapter(curlAlone);
    std::nth_element(roundRatios.begin(), roundRatios.begin() + roundRatios.size() / 2,
                     roundRatios.end());
    state.counters["median_round_ratio"] = roundRatios[roundRatios.size() / 2];
    state.counters["kb_per_chapter"] = static_cast<double>(curl.bytes()) / 1024.0 /
                                       (static_cast<double>(state.iterations()) * kChapters);
}
BENCHMARK(BM_Preload200SlowChaptersBesideCurlAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(7);

// A book of 2,000 chapters of about 20 KB, downloaded once into the response cache; the site
// sends no cache headers, as many novel sites do. Each round adds 10 chapters answered after
// 20 ms and opens the book again in a new session, as a second run would: the Preload marks the
// kept rows from the cache and asks the site for the new ones. Beside it, libcurl alone fetches
// the index and the new pages. Goal: at most 1.1 x libcurl plus 0.2 ms a kept chapter
// (goal_ratio 1 or less), and exactly the index and the new chapters asked for.
void BM_GrownBookPreloadedAgainBesideCurlAlone(benchmark::State& state) {
    constexpr int kKept = 2000;
    constexpr int kAdded = 10;
    constexpr std::chrono::milliseconds kAnswerDelay{20};
    constexpr int kParagraphsFor20KB = 140;
    const zanbo::test::WithoutProxies noProxies;
    const zanbo::test::TempDir folder;
    zanbo::test::TestSite site;
    zanbo::test::SampleBook sample = zanbo::test::generatedBook(kKept, kParagraphsFor20KB);
    const std::string indexPath = "/book/2/2593/";
    zanbo::test::serveBook(site, sample, indexPath, zanbo::test::ChapterFreshness::Unsaid);
    const zanbo::FetchOptions options{.cacheDirectory = folder.path() / "cache"};
    {
        zanbo::FetchSession session({}, options);
        BookInAWindow first(site.url(indexPath), session);
        first.workflow.loadBookIndex();
        first.workflow.preloadChapters();
        if (!everyChapterArrived(first.book, kKept)) state.SkipWithError("first download");
    }
    CurlAlone curl;
    std::vector<double> goalRatios;
    std::size_t extraRequests = 0;
    double keptMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int kept = static_cast<int>(sample.chapters.size());
        std::vector<std::string> addresses{site.url(indexPath)};
        for (int k = 0; k < kAdded; ++k) {
            sample.chapters.push_back(zanbo::test::generatedChapter(
                static_cast<int>(sample.chapters.size()), kParagraphsFor20KB));
            site.serve(
                indexPath + sample.chapters.back().link,
                zanbo::test::Page{.headers = {{"Content-Type", "text/html"}},
                                  .body = zanbo::test::chapterPage(sample, sample.chapters.back()),
                                  .delay = kAnswerDelay});
            addresses.push_back(site.url(indexPath + sample.chapters.back().link));
        }
        site.serve(indexPath, zanbo::test::Page{.headers = {{"Content-Type", "text/html"}},
                                                .body = zanbo::test::indexPage(sample)});
        const auto curlRound = curl.fetchAll(addresses);
        auto session = std::make_unique<zanbo::FetchSession>(std::filesystem::path(), options);
        auto open = std::make_unique<BookInAWindow>(site.url(indexPath), *session);
        const std::size_t before = site.requestHeads().size();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        open->workflow.loadBookIndex();
        open->workflow.preloadChapters();
        const auto round = std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        const double goal = 1.1 * std::chrono::duration<double>(curlRound).count() + 0.0002 * kept;
        goalRatios.push_back(std::chrono::duration<double>(round).count() / goal);
        extraRequests += site.requestHeads().size() - before - (kAdded + 1);
        keptMs += std::chrono::duration<double, std::milli>(round - curlRound).count() / kept;
        if (!everyChapterArrived(open->book, kept + kAdded)) state.SkipWithError("chapters");
        open.reset();
        session.reset();
        state.ResumeTiming();
    }
    std::nth_element(goalRatios.begin(), goalRatios.begin() + goalRatios.size() / 2,
                     goalRatios.end());
    state.counters["median_goal_ratio"] = goalRatios[goalRatios.size() / 2];
    state.counters["requests_beyond_new"] = static_cast<double>(extraRequests);
    state.counters["ms_per_kept_beyond_curl"] = keptMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GrownBookPreloadedAgainBesideCurlAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// What a kept row costs on its own: a Preload of 2,000 chapters all answered by the cache, in a
// new session each round.
void BM_Preload2000KeptChaptersInTheWindow(benchmark::State& state) {
    constexpr int kChapters = 2000;
    const zanbo::test::WithoutProxies noProxies;
    const zanbo::test::TempDir folder;
    zanbo::test::TestSite site;
    const std::string indexPath = "/book/2/2593/";
    zanbo::test::serveBook(site, zanbo::test::generatedBook(kChapters, 140), indexPath,
                           zanbo::test::ChapterFreshness::Unsaid);
    const zanbo::FetchOptions options{.cacheDirectory = folder.path() / "cache"};
    {
        zanbo::FetchSession session({}, options);
        BookInAWindow first(site.url(indexPath), session);
        first.workflow.loadBookIndex();
        first.workflow.preloadChapters();
    }
    std::chrono::steady_clock::duration preloading{};
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<zanbo::FetchSession>(std::filesystem::path(), options);
        auto open = std::make_unique<BookInAWindow>(site.url(indexPath), *session);
        open->workflow.loadBookIndex();
        const std::size_t before = site.requestHeads().size();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        open->workflow.preloadChapters();
        preloading += std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        if (site.requestHeads().size() != before) state.SkipWithError("asked the site");
        if (!everyChapterArrived(open->book, kChapters)) state.SkipWithError("chapters missing");
        open.reset();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["ms_per_kept_chapter"] =
        std::chrono::duration<double, std::milli>(preloading).count() /
        (static_cast<double>(state.iterations()) * kChapters);
}
BENCHMARK(BM_Preload2000KeptChaptersInTheWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
