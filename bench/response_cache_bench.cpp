// The response cache's worth and cost: a Preload of a book from a slow local site, then again in
// a new session answered by the cache; what a miss adds to a fetch; the file against its cap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "cache/response_cache.h"
#include "fetch/page_fetch.h"
#include "support/fake_book_view.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace {

using namespace std::chrono_literals;
using zanbo::test::Page;
using zanbo::test::TestSite;
using Clock = std::chrono::steady_clock;

constexpr int kChapters = 1000;
constexpr std::size_t kChapterBytes = 20 * 1024;
constexpr std::chrono::milliseconds kServerDelay = 20ms;
constexpr int kCachedRuns = 5;
const std::string kIndexPath = "/book/2/2593/";

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A generated book whose chapter pages are about kChapterBytes each.
zanbo::test::SampleBook bookOfChapterSize() {
    int paragraphs = 8;
    const zanbo::test::SampleBook probe = zanbo::test::generatedBook(1, paragraphs);
    const std::size_t probeBytes = zanbo::test::chapterPage(probe, probe.chapters[0]).size();
    paragraphs = static_cast<int>(paragraphs * kChapterBytes / probeBytes);
    return zanbo::test::generatedBook(kChapters, paragraphs);
}

// Serves the book as the sample site does, each answer after delay.
void serveSlowBook(TestSite& site, const zanbo::test::SampleBook& book,
                   std::chrono::milliseconds delay) {
    const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"}};
    auto chapterHeaders = html;
    chapterHeaders.emplace_back("Cache-Control", "max-age=86400");
    site.serve(kIndexPath,
               Page{.headers = html, .body = zanbo::test::indexPage(book), .delay = delay});
    for (const auto& chapter : book.chapters) {
        site.serve(kIndexPath + chapter.link, Page{.headers = chapterHeaders,
                                                   .body = zanbo::test::chapterPage(book, chapter),
                                                   .delay = delay});
    }
}

struct PreloadRun {
    Clock::duration preload{};
    bool whole = false;
};

// Loads the index in a new session, then times the Preload alone.
PreloadRun preloadInANewSession(const TestSite& site, const zanbo::FetchOptions& options,
                                const std::filesystem::path& exportDirectory) {
    zanbo::FetchSession session({}, options);
    zanbo::test::FakeBookView view;
    zanbo::BookState book;
    book.bookUrl = site.url(kIndexPath);
    zanbo::BookWorkflow workflow(book, view, session, exportDirectory);
    workflow.loadBookIndex();
    const auto start = Clock::now();
    workflow.preloadChapters();
    PreloadRun run{Clock::now() - start, view.rowCount() == kChapters};
    for (const auto& mark : view.column(2)) run.whole = run.whole && mark == zanbo::utf8ToGbk("√");
    return run;
}

std::uintmax_t cacheFileBytes(const std::filesystem::path& folder) {
    std::error_code error;
    const auto size = std::filesystem::file_size(folder / zanbo::ResponseCache::kFileName, error);
    return error ? 0 : size;
}

// The goal: the Preload in a new session at least 50 times faster, under 0.4 ms a chapter.
void BM_PreloadThenPreloadFromTheCache(benchmark::State& state) {
    const zanbo::test::WithoutProxies withoutProxies;
    const auto book = bookOfChapterSize();
    TestSite site;
    serveSlowBook(site, book, kServerDelay);
    for (auto _ : state) {
        const zanbo::test::TempDir directory;
        zanbo::FetchOptions options;
        options.cacheDirectory = directory.path() / "cache";
        const PreloadRun first = preloadInANewSession(site, options, directory.path());
        const std::size_t requestsBefore = site.requestHeads().size();
        // Each a new run answered by the cache; a third of a second of work is easily skewed by
        // a busy host, so the median of several is taken.
        std::vector<double> cachedMilliseconds;
        bool whole = first.whole;
        for (int run = 0; run < kCachedRuns; ++run) {
            const PreloadRun again = preloadInANewSession(site, options, directory.path());
            whole = whole && again.whole;
            cachedMilliseconds.push_back(milliseconds(again.preload));
        }
        if (!whole) {
            state.SkipWithError("a chapter went missing");
            return;
        }
        std::sort(cachedMilliseconds.begin(), cachedMilliseconds.end());
        const double cached = cachedMilliseconds[cachedMilliseconds.size() / 2];
        state.counters["network_ms_per_chapter"] = milliseconds(first.preload) / kChapters;
        state.counters["cached_ms_per_chapter"] = cached / kChapters;
        state.counters["cached_ms_per_chapter_worst"] = cachedMilliseconds.back() / kChapters;
        state.counters["x_faster"] = milliseconds(first.preload) / cached;
        // The index only, in each run.
        state.counters["requests_per_cached_run"] =
            static_cast<double>(site.requestHeads().size() - requestsBefore) / kCachedRuns;
        state.counters["cache_file_MiB"] =
            static_cast<double>(cacheFileBytes(options.cacheDirectory)) / (1 << 20);
    }
}
BENCHMARK(BM_PreloadThenPreloadFromTheCache)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// What looking up and storing adds to a fetch that misses: the same 20 KB pages fetched by a
// session without a cache and by one with a cache. Arg 1: the site answers after kServerDelay, as
// in a Preload. The two sessions fetch each page in turn, so both see the same drift of the
// machine's load, and each store (made once the caller has its page) runs while a request waits;
// the median of the pairs' differences is taken, since a late wake-up of the site's 20 ms sleep
// now and then outweighs the microseconds sought. Arg 0: the site answers at once and each
// session fetches all its pages in a row, so stores queue up behind fetches and their whole
// cost shows in the means.
void BM_CacheMissOverhead(benchmark::State& state) {
    const zanbo::test::WithoutProxies withoutProxies;
    const bool slowSite = state.range(0) != 0;
    const int pages = slowSite ? 100 : 400;
    TestSite site;
    for (int page = 0; page < pages; ++page) {
        site.serve("/" + std::to_string(page), Page{.headers = {{"Cache-Control", "max-age=86400"}},
                                                    .body = std::string(kChapterBytes, 'x'),
                                                    .delay = slowSite ? kServerDelay : 0ms});
    }
    zanbo::BlockingWaiter waiter;
    Clock::duration withCache{};
    Clock::duration withoutCache{};
    std::vector<double> pairDifferences;
    bool whole = true;
    const auto timedFetch = [&](zanbo::FetchSession& session, int page, Clock::duration& total) {
        const auto start = Clock::now();
        whole = session.fetchPage(site.url("/" + std::to_string(page)), waiter).text.size() ==
                    kChapterBytes &&
                whole;
        const Clock::duration took = Clock::now() - start;
        total += took;
        return took;
    };
    for (auto _ : state) {
        const zanbo::test::TempDir directory;
        zanbo::FetchOptions cachedOptions;
        cachedOptions.cacheDirectory = directory.path() / "cache";
        zanbo::FetchSession plain({}, {});
        zanbo::FetchSession cached({}, cachedOptions);
        // Connections and the cache file opened outside the timing.
        plain.fetchPage(site.url("/0"), waiter);
        cached.fetchPage(site.url("/0"), waiter);
        if (slowSite) {
            // Which goes first alternates: the second of a pair finds the site warmer.
            for (int page = 1; page < pages; ++page) {
                Clock::duration plainTook{};
                if (page % 2 == 0) plainTook = timedFetch(plain, page, withoutCache);
                const Clock::duration cachedTook = timedFetch(cached, page, withCache);
                if (page % 2 != 0) plainTook = timedFetch(plain, page, withoutCache);
                pairDifferences.push_back(milliseconds(cachedTook - plainTook));
            }
        } else {
            for (int page = 1; page < pages; ++page) timedFetch(plain, page, withoutCache);
            for (int page = 1; page < pages; ++page) timedFetch(cached, page, withCache);
        }
    }
    if (!whole) state.SkipWithError("a page came back short");
    const double fetches = static_cast<double>(state.iterations()) * (pages - 1);
    state.counters["ms_per_fetch_without_cache"] = milliseconds(withoutCache) / fetches;
    state.counters["ms_per_fetch_with_misses"] = milliseconds(withCache) / fetches;
    state.counters["miss_adds_ms_mean"] = milliseconds(withCache - withoutCache) / fetches;
    if (!pairDifferences.empty()) {
        const auto middle = pairDifferences.begin() + pairDifferences.size() / 2;
        std::nth_element(pairDifferences.begin(), middle, pairDifferences.end());
        state.counters["miss_adds_ms_median"] = *middle;
    }
}
BENCHMARK(BM_CacheMissOverhead)
    ->ArgName("server_delay")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The store's own parts. A miss puts a lookup on the fetch's path; its store runs once the
// caller has its page.
void BM_StoreLookupMiss(benchmark::State& state) {
    const zanbo::test::TempDir directory;
    zanbo::ResponseCache cache(directory.path() / "cache", std::uint64_t{512} << 20);
    cache.lookup("http://127.0.0.1/opened", "");
    int page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.lookup("http://127.0.0.1/" + std::to_string(++page), ""));
    }
}
BENCHMARK(BM_StoreLookupMiss)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoreWrite20KB(benchmark::State& state) {
    const zanbo::test::TempDir directory;
    zanbo::ResponseCache cache(directory.path() / "cache", std::uint64_t{512} << 20);
    zanbo::CachedResponse response;
    response.status = 200;
    response.headers.set("Cache-Control", "max-age=86400");
    response.body = std::string(kChapterBytes, 'x');
    int page = 0;
    for (auto _ : state) {
        cache.store("http://127.0.0.1/" + std::to_string(++page), "", response);
    }
}
BENCHMARK(BM_StoreWrite20KB)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// A fetch answered by the cache, without the conversion a Preload adds: worker thread, lookup,
// decoding.
void BM_CacheHit(benchmark::State& state) {
    const zanbo::test::WithoutProxies withoutProxies;
    constexpr int kPages = 200;
    TestSite site;
    for (int page = 0; page < kPages; ++page) {
        site.serve("/" + std::to_string(page), Page{.headers = {{"Cache-Control", "max-age=86400"}},
                                                    .body = std::string(kChapterBytes, 'x')});
    }
    const zanbo::test::TempDir directory;
    zanbo::FetchOptions options;
    options.cacheDirectory = directory.path() / "cache";
    zanbo::BlockingWaiter waiter;
    {
        zanbo::FetchSession filling({}, options);
        for (int page = 0; page < kPages; ++page) {
            filling.fetchPage(site.url("/" + std::to_string(page)), waiter);
        }
    }
    const std::size_t requestsBefore = site.requestHeads().size();
    Clock::duration fetching{};
    for (auto _ : state) {
        zanbo::FetchSession session({}, options);
        const auto start = Clock::now();
        for (int page = 0; page < kPages; ++page) {
            if (session.fetchPage(site.url("/" + std::to_string(page)), waiter).text.size() !=
                kChapterBytes) {
                state.SkipWithError("a page came back short");
                return;
            }
        }
        fetching += Clock::now() - start;
    }
    if (site.requestHeads().size() != requestsBefore) state.SkipWithError("a hit went out");
    state.counters["ms_per_hit"] =
        milliseconds(fetching) / (static_cast<double>(state.iterations()) * kPages);
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A cap far below the book: the file stays within it while the Preload goes on.
void BM_CacheFileStaysWithinItsCap(benchmark::State& state) {
    const zanbo::test::WithoutProxies withoutProxies;
    constexpr std::uint64_t kCap = 4 << 20;
    const auto book = bookOfChapterSize();
    TestSite site;
    serveSlowBook(site, book, 0ms);
    for (auto _ : state) {
        const zanbo::test::TempDir directory;
        zanbo::FetchOptions options;
        options.cacheDirectory = directory.path() / "cache";
        options.cacheMaxBytes = kCap;
        if (!preloadInANewSession(site, options, directory.path()).whole) {
            state.SkipWithError("a chapter went missing");
            return;
        }
        const auto bytes = cacheFileBytes(options.cacheDirectory);
        state.counters["cache_file_MiB"] = static_cast<double>(bytes) / (1 << 20);
        state.counters["cap_MiB"] = static_cast<double>(kCap) / (1 << 20);
        if (bytes > kCap) state.SkipWithError("the cache file outgrew its cap");
    }
}
BENCHMARK(BM_CacheFileStaysWithinItsCap)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
