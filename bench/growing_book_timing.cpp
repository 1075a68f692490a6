// A book that grows, downloaded again by zanbo-cli: the chapters kept from the last run come
// from the response cache, and only the index and the new chapters are asked of the site.
// The site sends no cache headers, as many novel sites do. Downloads the book once, then per
// run adds new chapters and downloads it again, timing that download against curl fetching the
// same new pages and the index over one connection.
//   growing_book_timing [runs] [chapters] [new chapters] [page bytes] [delay ms]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace {

using zanbo::test::Page;

// Middle element of the sorted copy, the upper middle for an even count; each vector passed holds
// one value per run, and runs is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timed {
    double seconds = 0;
    // User and system: on a busy host, what the run itself took of the processor.
    double cpuSeconds = 0;
    int status = -1;
};

// Runs a command to completion with the given environment; the 30-minute limit bounds a stuck run.
Timed timedRun(std::vector<std::string> argv, const std::vector<std::string>& env) {
    zanbo::test::ChildProcess child(std::move(argv), env);
    const zanbo::test::ChildOutcome outcome = child.finish(std::chrono::minutes(30));
    return {std::chrono::duration<double>(outcome.elapsed).count(), outcome.cpuSeconds,
            outcome.status};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int chapters = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int added = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::size_t pageBytes = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 20 * 1024;
    const auto delay = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 20);
    // Zero new chapters is allowed: each run then downloads an unchanged book again.
    if (runs < 1 || chapters < 1 || added < 0) {
        std::fprintf(stderr,
                     "usage: growing_book_timing [runs] [chapters] [new chapters] "
                     "[page bytes] [delay ms]\n");
        return 2;
    }
    const int paragraphs = zanbo::test::paragraphsForPageSize(pageBytes);
    zanbo::test::SampleBook book = zanbo::test::generatedBook(chapters, paragraphs);
    zanbo::test::TestSite site;
    zanbo::test::TempDir scratch;
    const std::string indexPath = "/book/2/2593/";
    const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"}};
    // Chapter pages carry the per-page delay; the index is served without one.
    const auto serveChapter = [&](const zanbo::test::SampleChapter& chapter) {
        site.serve(
            indexPath + chapter.link,
            Page{.headers = html, .body = zanbo::test::chapterPage(book, chapter), .delay = delay});
    };
    const auto serveIndex = [&] {
        site.serve(indexPath, Page{.headers = html, .body = zanbo::test::indexPage(book)});
    };
    for (const zanbo::test::SampleChapter& chapter : book.chapters) serveChapter(chapter);
    serveIndex();
    // Both tools get this environment, whose home lies inside the scratch directory.
    const std::vector<std::string> environment =
        zanbo::test::isolatedEnvironment(scratch.path() / "home");
    const std::vector<std::string> cli = {ZANBO_CLI_EXECUTABLE, "--quiet", "--output-dir",
                                          scratch.path().string(), site.url(indexPath)};

    // The first download fetches every chapter and leaves the response cache that the later runs
    // draw on.
    const Timed first = timedRun(cli, environment);
    if (first.status != 0) {
        std::fprintf(stderr, "first download failed: %d\n", first.status);
        return 1;
    }
    std::printf("first download of %d chapters: %.3f s\n", chapters, first.seconds);

    std::vector<double> cliSeconds;
    std::vector<double> curlSeconds;
    std::vector<double> goals;
    std::vector<double> cpuMsPerKept;
    std::size_t requests = 0;
    for (int run = 0; run < runs; ++run) {
        // Chapters in the book before this run adds any; with the defaults run 1 keeps 2000 and
        // run 2 keeps 2010.
        const int kept = static_cast<int>(book.chapters.size());
        std::ofstream curlConfig(scratch.path() / "curl.conf");
        // The config lists the index first, then each new chapter, each sent to /dev/null; curl
        // fetches them all in one invocation.
        curlConfig << "url = \"" << site.url(indexPath) << "\"\noutput = \"/dev/null\"\n";
        for (int k = 0; k < added; ++k) {
            book.chapters.push_back(
                zanbo::test::generatedChapter(static_cast<int>(book.chapters.size()), paragraphs));
            serveChapter(book.chapters.back());
            curlConfig << "url = \"" << site.url(indexPath + book.chapters.back().link)
                       << "\"\noutput = \"/dev/null\"\n";
        }
        curlConfig.close();
        // Served again after the new chapters, so the index page lists them.
        serveIndex();
        // curl runs first, then zanbo-cli; the request count is taken around zanbo-cli only.
        const Timed curl = timedRun(
            {"curl", "--silent", "--fail", "--config", (scratch.path() / "curl.conf").string()},
            environment);
        const std::size_t before = site.requestHeads().size();
        const Timed again = timedRun(cli, environment);
        // The site's requests during this zanbo-cli run, the figure compared with added + 1 at the
        // end.
        requests = site.requestHeads().size() - before;
        if (curl.status != 0 || again.status != 0) {
            std::fprintf(stderr, "run %d failed: curl %d, zanbo-cli %d\n", run + 1, curl.status,
                         again.status);
            return 1;
        }
        // Allowed time: 10% over curl plus 0.2 ms per kept chapter; curl at 0.5 s with 2000 kept
        // gives 0.55 + 0.4 = 0.95 s.
        const double goal = 1.1 * curl.seconds + 0.0002 * kept;
        cliSeconds.push_back(again.seconds);
        curlSeconds.push_back(curl.seconds);
        // Time over goal: 1.0 or less meets it; the median of these ratios decides MISSED.
        goals.push_back(again.seconds / goal);
        // Processor milliseconds divided by the kept chapters, e.g. 0.8 s over 2000 gives 0.4 ms.
        cpuMsPerKept.push_back(again.cpuSeconds * 1000 / kept);
        std::printf("run %d: %zu requests, zanbo-cli %.3f s, curl %.3f s, goal %.3f s\n", run + 1,
                    requests, again.seconds, curl.seconds, goal);
    }
    // The chapter count printed is the starting one, not the kept count of the later runs.
    std::printf("%d kept chapters, %d new, pages %.1f KB, %lld ms delay each\n", chapters, added,
                pageBytes / 1024.0, static_cast<long long>(delay.count()));
    std::printf("zanbo-cli median %.3f s, curl median %.3f s; median of time / goal %.3f%s\n",
                median(cliSeconds), median(curlSeconds), median(goals),
                median(goals) <= 1.0 ? "" : "  MISSED");
    std::printf("zanbo-cli processor time per kept chapter: median %.3f ms\n",
                median(cpuMsPerKept));
    // Only the last run's count is reported: the index plus one request per new chapter is the
    // goal, 11 with the defaults.
    std::printf("requests of the last run: %zu (goal %d)%s\n", requests, added + 1,
                requests == static_cast<std::size_t>(added + 1) ? "" : "  MISSED");
    return 0;
}
