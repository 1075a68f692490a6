// zanbo-cli against curl's command-line tool on the same local site in the same run: 200
// chapter pages of about 20 KB, each answered after 20 ms. curl fetches the 200 pages over one
// kept-alive connection; zanbo-cli fetches the index (answered at once) and the 200 chapters,
// converts them and writes the book. Reports the median times, their ratio and zanbo-cli's
// peak memory against the book's size.
//   zanbo_cli_timing [runs] [chapters] [page bytes] [delay ms]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace {

namespace fs = std::filesystem;
using zanbo::test::Page;

// The outcome of one child run, sent whole as raw bytes over the launcher's reply pipe; this works
// because both ends are the same program split by fork. A default value, with status -1, is what
// Launcher::run returns when a pipe fails, so main reports that run as failed.
struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system
    // Peak memory of the child in kilobytes; main keeps the largest over zanbo-cli's runs.
    long peakKilobytes = 0;
    // Exit status of the child; main treats anything but 0 as a failed run.
    int status = -1;
};

// Runs argv with env (argv[0] looked up in PATH); wall time from spawn to exit.
ChildRun runChild(std::vector<std::string> argv, std::vector<std::string> env) {
    zanbo::test::ChildProcess child(std::move(argv), std::move(env));
    const zanbo::test::ChildOutcome outcome = child.finish();
    // The elapsed duration becomes seconds as a double; the other fields pass through unchanged.
    return {std::chrono::duration<double>(outcome.elapsed).count(), outcome.cpuSeconds,
            outcome.peakKilobytes, outcome.status};
}

// Writes all size bytes, looping because write may take fewer bytes than asked, as a pipe can. An
// error or a write of 0 bytes returns false, possibly after part of the data was sent.
bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly size bytes, looping over short reads. It returns false on an error or at end of
// file (read returning 0), which is how each side sees the other close its pipe.
bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t count = read(fd, bytes, size);
        if (count <= 0) return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Frames a list of strings as a 32-bit count, then each string as a 32-bit length and its bytes,
// all in host byte order since the reader is a fork of this process. Example: {"curl", "-s"} takes
// 4 + (4 + 4) + (4 + 2) = 18 bytes.
bool writeStrings(int fd, const std::vector<std::string>& strings) {
    const auto count = static_cast<std::uint32_t>(strings.size());
    if (!writeAll(fd, &count, sizeof count)) return false;
    for (const std::string& text : strings) {
        const auto size = static_cast<std::uint32_t>(text.size());
        if (!writeAll(fd, &size, sizeof size) || !writeAll(fd, text.data(), text.size())) {
            return false;
        }
    }
    return true;
}

// Reverses writeStrings; assign replaces the strings held before, so serve can reuse one vector
// for every request. Returns false as soon as any part is cut short.
bool readStrings(int fd, std::vector<std::string>& strings) {
    std::uint32_t count = 0;
    if (!readAll(fd, &count, sizeof count)) return false;
    strings.assign(count, {});
    for (std::string& text : strings) {
        std::uint32_t size = 0;
        if (!readAll(fd, &size, sizeof size)) return false;
        text.resize(size);
        if (!readAll(fd, text.data(), size)) return false;
    }
    return true;
}

// Starts the programs from a small process forked before the site fills this one: a child's
// peak memory counts the memory of the process it was spawned from, which would otherwise be
// this one, site and pages included.
class Launcher {
public:
    // Both pipes are made before fork so each process inherits its ends, and each side then closes
    // the ends it does not use. Closing the parent's write end then gives the helper end of file.
    // Failing to make a pipe ends the whole benchmark with status 1.
    Launcher() {
        int requests[2];
        int replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0) std::exit(1);
        pid_ = fork();
        if (pid_ == 0) {
            close(requests[1]);
            close(replies[0]);
            // serve never returns, so the lines after this block run only in the parent.
            serve(requests[0], replies[1]);
        }
        close(requests[0]);
        close(replies[1]);
        requests_ = requests[1];
        replies_ = replies[0];
    }
    // Closing the request pipe first makes serve's readStrings fail and the helper exit; waiting
    // before that close would block forever.
    ~Launcher() {
        close(requests_);
        close(replies_);
        waitpid(pid_, nullptr, 0);
    }
    // Copying would close the same descriptors twice and wait for the same child twice.
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Handles one request at a time: argv and then env go down the request pipe, and the call
    // blocks until the helper's ChildRun comes back. Any pipe failure yields a default ChildRun
    // with status -1.
    ChildRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        ChildRun result;
        if (!writeStrings(requests_, argv) || !writeStrings(requests_, env) ||
            !readAll(replies_, &result, sizeof result)) {
            return {};
        }
        return result;
    }

private:
    // Runs each argv and env pair it receives and replies with the result, until the parent closes
    // the request pipe or a reply cannot be written. _exit skips the exit handlers and static
    // destructors copied from the parent.
    [[noreturn]] static void serve(int requests, int replies) {
        std::vector<std::string> argv;
        std::vector<std::string> env;
        while (readStrings(requests, argv) && readStrings(requests, env)) {
            const ChildRun result = runChild(argv, env);
            if (!writeAll(replies, &result, sizeof result)) break;
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

// Sorts a copy and takes the element at size/2: the middle one for odd counts, or the upper of the
// two middle ones for even counts (4 values give the third smallest). Every caller passes at least
// one value, since runs is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // atoi and strtoul give 0 for text that is not a number. Runs or chapters of 0 end in the
    // usage message, while page bytes and delay are taken as given. The defaults are 5 runs of 200
    // chapters, 20480-byte pages and a 20 ms delay.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const int chapters = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::size_t pageBytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20 * 1024;
    const auto delay = std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : 20);
    if (runs < 1 || chapters < 1) {
        std::fprintf(stderr, "usage: zanbo_cli_timing [runs] [chapters] [page bytes] [delay ms]\n");
        return 2;
    }

    // Forked first, while this process is still small, so the children's peak memory leaves out
    // the book and site built below.
    Launcher launcher;
    const zanbo::test::SampleBook book =
        zanbo::test::generatedBook(chapters, zanbo::test::paragraphsForPageSize(pageBytes));
    zanbo::test::TestSite site;
    const std::string indexPath = "/book/2/2593/";
    const std::vector<std::pair<std::string, std::string>> html = {{"Content-Type", "text/html"}};
    // The index is served without a delay, so only the chapters carry the waiting.
    site.serve(indexPath, Page{.headers = html, .body = zanbo::test::indexPage(book)});
    zanbo::test::TempDir scratch;
    // Lists every chapter as a url line followed by an output line to /dev/null, so one curl run
    // fetches them all in list order and discards the bodies.
    std::ofstream curlConfig(scratch.path() / "curl.conf");
    std::size_t pagesBytes = 0;
    for (const zanbo::test::SampleChapter& chapter : book.chapters) {
        Page page{.headers = html, .body = zanbo::test::chapterPage(book, chapter), .delay = delay};
        // Sums the chapter body sizes, used only for the average page size printed at the end.
        pagesBytes += page.body.size();
        site.serve(indexPath + chapter.link, std::move(page));
        curlConfig << "url = \"" << site.url(indexPath + chapter.link) << "\"\n"
                   << "output = \"/dev/null\"\n";
    }
    // Closed here so the whole config is on disk before the first curl run reads it.
    curlConfig.close();
    // Both programs get the same environment, with its home inside the scratch directory.
    const std::vector<std::string> environment =
        zanbo::test::isolatedEnvironment(scratch.path() / "home");

    std::vector<double> curlSeconds;
    std::vector<double> cliSeconds;
    std::vector<double> curlCpuSeconds;
    std::vector<double> cliCpuSeconds;
    long peakKilobytes = 0;
    int curlConnections = 0;
    int cliConnections = 0;
    for (int run = 0; run < runs; ++run) {
        // Connection counts are the site's accepted total before and after each program; only the
        // last run's counts are printed.
        const int connectionsBefore = site.acceptedConnections();
        const ChildRun curl = launcher.run(
            {"curl", "--silent", "--fail", "--config", (scratch.path() / "curl.conf").string()},
            environment);
        curlConnections = site.acceptedConnections() - connectionsBefore;
        const int cliConnectionsBefore = site.acceptedConnections();
        const ChildRun cli = launcher.run({ZANBO_CLI_EXECUTABLE, "--quiet", "--output-dir",
                                           scratch.path().string(), site.url(indexPath)},
                                          environment);
        cliConnections = site.acceptedConnections() - cliConnectionsBefore;
        // One failed run ends the benchmark with status 1 and no summary, so every vector below
        // holds exactly runs values.
        if (curl.status != 0 || cli.status != 0) {
            std::fprintf(stderr, "run %d failed: curl %d, zanbo-cli %d\n", run + 1, curl.status,
                         cli.status);
            return 1;
        }
        curlSeconds.push_back(curl.seconds);
        cliSeconds.push_back(cli.seconds);
        curlCpuSeconds.push_back(curl.cpuSeconds);
        cliCpuSeconds.push_back(cli.cpuSeconds);
        peakKilobytes = std::max(peakKilobytes, cli.peakKilobytes);
        std::printf("run %d: curl %.3f s, zanbo-cli %.3f s\n", run + 1, curl.seconds, cli.seconds);
    }

    // The book file is the text written under the book's title by zanbo-cli's last run.
    const double bookBytes =
        static_cast<double>(fs::file_size(scratch.path() / (book.title + ".txt")));
    // The memory allowance is twice the book plus 30 MB, in kilobytes. For a 4 MB book: (2 ×
    // 4194304 + 31457280) / 1024 = 38912 KB, which is 38 MB.
    const double limitKilobytes = (2 * bookBytes + 30.0 * 1024 * 1024) / 1024;
    // Takes the ratio of the medians; the per-run ratios below give a second view that shifting
    // load between runs moves less.
    const double ratio = median(cliSeconds) / median(curlSeconds);
    // Each run of zanbo-cli follows its run of curl at once: the pair shares the host's load.
    std::vector<double> pairRatios;
    for (std::size_t run = 0; run < cliSeconds.size(); ++run) {
        pairRatios.push_back(cliSeconds[run] / curlSeconds[run]);
    }
    std::printf("%d chapters, pages %.1f KB on average, %lld ms delay each\n", chapters,
                pagesBytes / 1024.0 / chapters, static_cast<long long>(delay.count()));
    std::printf("curl      median %.3f s over %d connection(s)\n", median(curlSeconds),
                curlConnections);
    // MISSED marks a ratio over 1.02; it is only printed, and the exit status stays 0.
    std::printf(
        "zanbo-cli median %.3f s over %d connection(s): %.3f x curl (goal 1.02 x or less)%s\n",
        median(cliSeconds), cliConnections, ratio, ratio <= 1.02 ? "" : "  MISSED");
    std::printf("median of the runs' own ratios: %.3f x curl\n", median(pairRatios));
    // Time on the processor apart, the rest is waiting: for the server, and for the processor
    // when the machine is busy.
    std::printf("processor time per chapter: curl %.3f ms, zanbo-cli %.3f ms\n",
                median(curlCpuSeconds) * 1000 / chapters, median(cliCpuSeconds) * 1000 / chapters);
    // The peak is the largest over all zanbo-cli runs; MISSED marks a peak at or above the
    // allowance.
    std::printf("zanbo-cli peak memory %.1f MB, book %.1f MB, limit %.1f MB%s\n",
                peakKilobytes / 1024.0, bookBytes / 1024 / 1024, limitKilobytes / 1024,
                peakKilobytes < limitKilobytes ? "" : "  MISSED");
    return 0;
}
