#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <memory>

#include "fetch/page_fetch.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace {

using namespace std::chrono_literals;
using zanbo::test::Page;
using zanbo::test::TestSite;

// With the 20 ms floor, one iteration takes at least 200 × 20 = 4,000 ms, so three iterations take
// at least 12 s.
constexpr int kPages = 200;
// 20 × 1024 = 20,480 bytes; a fetched text of any other size ends the run as short.
constexpr std::size_t kPageBytes = 20 * 1024;
// The floor: no fetch can be quicker than the server's answer.
constexpr std::chrono::milliseconds kServerDelay = 20ms;

enum class Scheme { Http, Https, HttpsForAnotherHost };

// A Preload's pattern: one page after another from one host, each answered after kServerDelay.
// A fresh session per iteration, so its first page pays for the connection and the handshake.
// A certificate for another host costs the session one handshake that fails before its request.
void fetchPagesInSequence(benchmark::State& state, Scheme scheme) {
    // The guard is held until the function returns, so it covers every iteration.
    const zanbo::test::WithoutProxies withoutProxies;
    const zanbo::test::TempDir directory;
    const zanbo::test::TestCertificateAuthority authority;
    const auto caFile = directory.path() / "ca.pem";
    // The temporary stream is destroyed at the end of this statement, so ca.pem is flushed and
    // closed before any session reads it through caBundlePath.
    std::ofstream(caFile) << authority.certificatePem();
    // The site is built once outside the timing loop, so the connection count it keeps grows
    // across all iterations.
    const auto site = scheme == Scheme::Http
                          ? std::make_unique<TestSite>()
                          : std::make_unique<TestSite>(authority.issue(
                                scheme == Scheme::Https ? "127.0.0.1" : "another.example"));
    Page chapter;
    chapter.body = std::string(kPageBytes, 'x');
    chapter.delay = kServerDelay;
    site->serve("/chapter.html", chapter);
    const std::string address = site->url("/chapter.html");
    zanbo::FetchOptions options;
    options.caBundlePath = caFile;
    zanbo::BlockingWaiter waiter;

    // Only the span inside each iteration is added here; setup and certificate issuing stay out of
    // the figures.
    std::chrono::steady_clock::duration fetching{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The session is created inside the timed span, so its construction and first connection
        // are charged to every iteration.
        zanbo::FetchSession session({}, options);
        for (int page = 0; page < kPages; ++page) {
            // A short page stops the benchmark at once, and the counters below are then left
            // unset.
            if (session.fetchPage(address, waiter).text.size() != kPageBytes) {
                state.SkipWithError("a page came back short");
                return;
            }
        }
        fetching += std::chrono::steady_clock::now() - start;
    }
    // For example, three iterations that total 12,600 ms give 12,600 / (3 × 200) = 21 ms a page.
    const double perPage = std::chrono::duration<double, std::milli>(fetching).count() /
                           (static_cast<double>(state.iterations()) * kPages);
    state.counters["ms_per_page"] = perPage;
    // 21 ms against the 20 ms floor gives 1.05; 1.0 would mean no cost beyond the server's delay.
    state.counters["x_floor"] =
        perPage / std::chrono::duration<double, std::milli>(kServerDelay).count();
    // Accepted connections per iteration; 1.0 means each session reused a single connection for
    // all 200 pages.
    state.counters["connections"] =
        static_cast<double>(site->acceptedConnections()) / static_cast<double>(state.iterations());
}

void BM_FetchPagesHttp(benchmark::State& state) {
    fetchPagesInSequence(state, Scheme::Http);
}
// UseRealTime reports wall time, since the work mostly waits on the server and not on the CPU.
BENCHMARK(BM_FetchPagesHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FetchPagesHttps(benchmark::State& state) {
    fetchPagesInSequence(state, Scheme::Https);
}
BENCHMARK(BM_FetchPagesHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FetchPagesHttpsForAnotherHost(benchmark::State& state) {
    fetchPagesInSequence(state, Scheme::HttpsForAnotherHost);
}
BENCHMARK(BM_FetchPagesHttpsForAnotherHost)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The same pages fetched alternately by fetchPage and by libcurl alone on a connection of its
// own, so that both meet the same load: what the fetch's thread, wake-up and decoding add.
void BM_FetchPageBesideCurlAlone(benchmark::State& state) {
    const zanbo::test::WithoutProxies withoutProxies;
    TestSite site;
    Page chapter;
    chapter.body = std::string(kPageBytes, 'x');
    chapter.delay = kServerDelay;
    site.serve("/chapter.html", chapter);
    const std::string address = site.url("/chapter.html");
    zanbo::BlockingWaiter waiter;
    // One easy handle, freed by curl_easy_cleanup when the pointer leaves scope, serves every
    // page, so libcurl can keep its connection between transfers.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    // Returning size × count tells libcurl that every byte was taken, so the body is discarded
    // without aborting the transfer.
    curl_easy_setopt(
        easy.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });

    std::chrono::steady_clock::duration fetching{};
    std::chrono::steady_clock::duration curlAlone{};
    for (auto _ : state) {
        zanbo::FetchSession session{std::filesystem::path()};
        for (int page = 0; page < kPages; ++page) {
            // libcurl goes first and fetchPage second on each page, and each is timed on its own.
            auto start = std::chrono::steady_clock::now();
            curl_easy_perform(easy.get());
            curlAlone += std::chrono::steady_clock::now() - start;
            start = std::chrono::steady_clock::now();
            if (session.fetchPage(address, waiter).text.size() != kPageBytes) {
                state.SkipWithError("a page came back short");
                return;
            }
            fetching += std::chrono::steady_clock::now() - start;
        }
    }
    const auto perPage = [&](std::chrono::steady_clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               (static_cast<double>(state.iterations()) * kPages);
    };
    state.counters["fetch_ms_per_page"] = perPage(fetching);
    state.counters["curl_ms_per_page"] = perPage(curlAlone);
    // For example, 21.5 ms against 21.0 ms gives a ratio of about 1.02.
    state.counters["ratio"] = perPage(fetching) / perPage(curlAlone);
}
BENCHMARK(BM_FetchPageBesideCurlAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
