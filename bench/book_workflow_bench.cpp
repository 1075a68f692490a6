/*
 * Times exporting a large in-memory book through the book workflow with Google Benchmark: a fake
 * view supplies 10,000 chapter titles, the book state holds a text for each, and every iteration
 * calls exportBook into a temporary directory.
 */
#include <benchmark/benchmark.h>

#include "support/fake_book_view.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace {

// Export of a book of 10,000 chapters of 3 KB each, written and synced to disk.
void BM_Export10000Chapters(benchmark::State& state) {
    zanbo::test::TempDir directory;
    zanbo::test::FakeBookView view;
    zanbo::BookState book;
    book.bookTitle = zanbo::utf8ToGbk("玄黄纪");
    const zanbo::Text paragraph = zanbo::utf8ToGbk("天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。");
    zanbo::Text chapter;
    while (chapter.size() < 3000) chapter += "  " + paragraph + "\r\n";
    for (int i = 0; i < 10000; ++i) {
        view.appendRow(zanbo::utf8ToGbk("第" + std::to_string(i + 1) + "章 天地"));
        book.chapterTexts.push_back(chapter);
    }
    zanbo::FetchSession session{std::filesystem::path()};
    zanbo::BookWorkflow workflow(book, view, session, directory.path());
    for (auto _ : state) {
        // Cleared each round, so the check below sees only the last export's messages: exactly
        // one, the success notice.
        view.messages.clear();
        workflow.exportBook();
    }
    if (view.messages.size() != 1 || view.messages[0] != zanbo::utf8ToGbk("导出成功!")) {
        state.SkipWithError("export failed");
    }
    // Counts 3,000 bytes a chapter, a floor: the loop above stops at the first length of 3,000 or
    // more.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10000 * 3000);
}
BENCHMARK(BM_Export10000Chapters)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
