#include <benchmark/benchmark.h>

#include <string>

#include "gbk.h"
#include "html_to_text.h"

namespace {

// About 20 KB of GBK in the site's shape: paragraphs of Chinese text, each indented with four
// &nbsp; and followed by a pair of <br /> on lines of their own.
zanbo::Text typicalChapter() {
    const std::string sentence = zanbo::utf8ToGbk(
        "他抬头望向远处的群山，心中暗想：“这一路走来，究竟还要多久才能到达那座城？”");
    zanbo::Text chapter;
    for (int paragraph = 0; chapter.size() < 20'000; ++paragraph) {
        chapter += "&nbsp;&nbsp;&nbsp;&nbsp;";
        for (int k = 0; k <= paragraph % 4; ++k) chapter += sentence;
        chapter += "<br />\n<br />\n";
    }
    return chapter;
}

void BM_TypicalChapter(benchmark::State& state) {
    const zanbo::Text chapter = typicalChapter();
    for (auto _ : state) {
        zanbo::Text text = zanbo::htmlToText(chapter);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter.size()));
}
BENCHMARK(BM_TypicalChapter)->Unit(benchmark::kMicrosecond);

// The same chapter with one element besides br, which takes it through the HTML parser.
void BM_TypicalChapterWithOtherMarkup(benchmark::State& state) {
    const zanbo::Text chapter = "<div>" + typicalChapter() + "</div>";
    for (auto _ : state) {
        zanbo::Text text = zanbo::htmlToText(chapter);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter.size()));
}
BENCHMARK(BM_TypicalChapterWithOtherMarkup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
