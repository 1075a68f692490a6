// The workflow in the real window, offscreen, against a local server: loading an index of
// 10,000 chapters into the chapter list, and a Preload whose fetches wait in Qt's event loop.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>

#include "book_workflow.h"
#include "main_window.h"
#include "sample_book.h"
#include "test_site.h"

namespace {

// The real window, but the index's message box is counted instead of waiting for OK.
class UnattendedView final : public zanbo::BookView {
public:
    explicit UnattendedView(zanbo::MainWindow& window) : window_(window) {}

    int appendRow(const zanbo::Text& title) override { return window_.appendRow(title); }
    void setCellText(int row, int column, const zanbo::Text& text) override {
        window_.setCellText(row, column, text);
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

void BM_LoadIndexOf10000Chapters(benchmark::State& state) {
    zanbo::testing::TestSite site;
    zanbo::testing::serveBook(site, zanbo::testing::generatedBook(10000, 1), "/book/2/2593/");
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
    zanbo::testing::TestSite site;
    zanbo::testing::serveBook(site, zanbo::testing::generatedBook(kChapters), "/book/2/2593/");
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
        const zanbo::TextList& texts = open->book.chapterTexts;
        if (texts.size() != kChapters || std::count(texts.begin(), texts.end(), "") != 0) {
            state.SkipWithError("chapters missing");
        }
        open.reset();
        state.ResumeTiming();
    }
    state.counters["ms_per_chapter"] =
        std::chrono::duration<double, std::milli>(preloading).count() /
        (static_cast<double>(state.iterations()) * kChapters);
}
BENCHMARK(BM_Preload1000ChaptersInTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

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
