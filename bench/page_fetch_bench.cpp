#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "page_fetch.h"
#include "scoped_environment.h"
#include "temp_dir.h"
#include "test_site.h"

namespace {

using namespace std::chrono_literals;
using zanbo::testing::Page;
using zanbo::testing::TestSite;

constexpr int kPages = 200;
constexpr std::size_t kPageBytes = 20 * 1024;
// The floor: no fetch can be quicker than the server's answer.
constexpr std::chrono::milliseconds kServerDelay = 20ms;

// A Preload's pattern: one page after another from one host, each answered after kServerDelay.
// A fresh session per iteration, so its first page pays for the connection and the handshake.
void fetchPagesInSequence(benchmark::State& state, bool secure) {
    const zanbo::testing::WithoutProxies withoutProxies;
    const zanbo::testing::TempDir directory;
    const zanbo::testing::TestCertificateAuthority authority;
    const auto caFile = directory.path() / "ca.pem";
    std::ofstream(caFile) << authority.certificatePem();
    const auto site = secure ? std::make_unique<TestSite>(authority.issue("127.0.0.1"))
                             : std::make_unique<TestSite>();
    Page chapter;
    chapter.body = std::string(kPageBytes, 'x');
    chapter.delay = kServerDelay;
    site->serve("/chapter.html", chapter);
    const std::string address = site->url("/chapter.html");
    zanbo::FetchOptions options;
    options.caBundlePath = caFile;
    zanbo::BlockingWaiter waiter;

    std::chrono::steady_clock::duration fetching{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        zanbo::FetchSession session({}, options);
        for (int page = 0; page < kPages; ++page) {
            if (session.fetchPage(address, waiter).size() != kPageBytes) {
                state.SkipWithError("a page came back short");
                return;
            }
        }
        fetching += std::chrono::steady_clock::now() - start;
    }
    const double perPage = std::chrono::duration<double, std::milli>(fetching).count() /
                           (static_cast<double>(state.iterations()) * kPages);
    state.counters["ms_per_page"] = perPage;
    state.counters["x_floor"] =
        perPage / std::chrono::duration<double, std::milli>(kServerDelay).count();
    state.counters["connections"] =
        static_cast<double>(site->acceptedConnections()) / static_cast<double>(state.iterations());
}

void BM_FetchPagesHttp(benchmark::State& state) {
    fetchPagesInSequence(state, false);
}
BENCHMARK(BM_FetchPagesHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FetchPagesHttps(benchmark::State& state) {
    fetchPagesInSequence(state, true);
}
BENCHMARK(BM_FetchPagesHttps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
