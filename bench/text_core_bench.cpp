/*
 * Times the text core on one synthetic index page of at least 1 MB. It measures pulling every link
 * and every chapter title out with extractBetween, and inflating the page from a single gzip
 * member. Each benchmark builds its input once outside the timed loop and reuses one output per
 * round. Throughput is reported from the page size.
 */
#include <benchmark/benchmark.h>

#include "http/gzip_reader.h"
#include "support/gzip_builder.h"
#include "text/marker_extraction.h"

namespace {

// An index page of about 1 MB holding 10,000 chapter anchors in GBK.
std::string bigIndexPage() {
    std::string page = "<html><head><title>\xD0\xA1\xCB\xB5</title></head><body><h1>Book</h1>";
    page += "<!--[head]--><dl>";
    for (int i = 0; i < 10000; ++i) {
        page += "<dd><a href=\"" + std::to_string(100000 + i) + ".html\">\xB5\xDA" +
                std::to_string(i) +
                "\xD5\xC2 \xD0\xA1\xCB\xB5\xD5\xC2"
                "\xBD\xDA\xB1\xEA\xCC\xE2\xD0\xA1\xCB\xB5\xD5\xC2\xBD\xDA</a></dd>\n";
    }
    page += "</dl><!--[tail]-->";
    while (page.size() < 1'000'000) page += "<p>\xD7\xD6 padding padding padding</p>\n";
    return page;
}

void BM_ExtractAllLinks(benchmark::State& state) {
    const std::string page = bigIndexPage();
    zanbo::TextList links;
    for (auto _ : state) {
        zanbo::extractBetween(page, "<a href=\"", "\"", links, true);
        benchmark::DoNotOptimize(links.data());
    }
    // links is refilled each round, so the counter reports the count from the last round.
    state.counters["links"] = static_cast<double>(links.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractAllLinks)->Unit(benchmark::kMillisecond);

void BM_ExtractAllTitles(benchmark::State& state) {
    const std::string page = bigIndexPage();
    zanbo::TextList titles;
    for (auto _ : state) {
        zanbo::extractBetween(page, "\">", "</a>", titles, true);
        benchmark::DoNotOptimize(titles.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ExtractAllTitles)->Unit(benchmark::kMillisecond);

void BM_GzipReader1MB(benchmark::State& state) {
    const std::string body = zanbo::test::gzipMember(bigIndexPage());
    for (auto _ : state) {
        std::string page = zanbo::readGzipMembers(body);
        benchmark::DoNotOptimize(page.data());
    }
    // Counts a flat 1,000,000 bytes a round, while the page can run a line past that.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1'000'000));
}
BENCHMARK(BM_GzipReader1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
