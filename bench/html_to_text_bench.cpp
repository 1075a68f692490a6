/*
 * Measures htmlToText on GBK chapter text in two ways. Ordinary chapters, plain and wrapped in one
 * div, run as Google Benchmark cases that report bytes per second. Hostile fragments, each built
 * by repeating one markup unit up to 50 KB, 500 KB, 1 MiB and 5 MB, run in forked children under
 * time and address-space limits, so a crash or runaway becomes a table row. Each row gives
 * processor milliseconds per call and peak memory above an idle child's.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "html/html_to_text.h"
#include "text/gbk.h"

namespace {

// About 20 KB of GBK in the site's shape: paragraphs of Chinese text, each indented with four
// &nbsp; and followed by a pair of <br /> on lines of their own.
zanbo::Text typicalChapter() {
    const std::string sentence = zanbo::utf8ToGbk(
        "他抬头望向远处的群山，心中暗想：“这一路走来，究竟还要多久才能到达那座城？”");
    zanbo::Text chapter;
    // Paragraphs hold paragraph % 4 + 1 copies of the sentence, one to four, until the text
    // reaches 20,000 bytes; the last paragraph can pass that.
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
        // Keeps the result's buffer observable so the call is not optimised away.
        benchmark::DoNotOptimize(text.data());
    }
    // Counted in input bytes, so the plain and div-wrapped cases share one unit.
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

// Hostile shapes: each starts with `head` and repeats `unit(i)` until the fragment reaches its
// size, then appends `tail`.
struct HostileShape {
    const char* name;
    std::string head;
    std::function<std::string(int)> unit;
    std::string tail;
};

// 1998 open b elements with distinct ids inside a closed p; each <p>x</p> unit follows them.
std::string unclosedFormattingHead() {
    std::string head = "<p>";
    for (int i = 0; i < 1998; ++i) head += "<b id=k" + std::to_string(i) + ">";
    return head + "</p>";
}

std::string manyStyleRules() {
    std::string css = "<style>";
    // Sixty descendant-and-child selectors, a0 to a59; the shape's divs use classes a0 to a49.
    for (int i = 0; i < 60; ++i) css += "div div .a" + std::to_string(i) + " > span{display:none}";
    return css + "</style>";
}

const HostileShape kShapes[] = {
    {"unclosed formatting, reopened per paragraph", unclosedFormattingHead(),
     [](int) { return std::string("<p>x</p>"); }, ""},
    {"one tag, distinct attributes", "<p", [](int i) { return " a" + std::to_string(i) + "=1"; },
     ">x</p>"},
    {"formatting left open by stray end tags", "",
     [](int i) { return "<b id=" + std::to_string(i) + "></x>"; }, "x"},
    {"misnested formatting in a table", "<table>",
     [](int i) {
         const std::string id = std::to_string(i);
         return "<b id=" + id + "><tr><td><i id=" + id + ">x</b>y";
     },
     "</table>"},
    {"foster-parented formatting", "<table>",
     [](int i) { return "<a id=" + std::to_string(i) + "><p>x</a>"; }, "</table>"},
    {"nested divs", "", [](int) { return std::string("<div>"); }, "x"},
    {"many style rules over nested elements", manyStyleRules(),
     [](int i) { return "<div class=a" + std::to_string(i % 50) + "><span>x</span>"; }, ""},
    {"display and white-space on every element", "",
     [](int i) {
         static const char* const kStyles[] = {"display:block",        "white-space:pre",
                                               "display:inline-block", "white-space:pre-line",
                                               "display:table-cell",   "display:inline"};
         // The span and the following p take neighbouring entries of the table, so each unit pairs
         // two different styles.
         return "<span style=\"" + std::string(kStyles[i % 6]) + "\">x  y\n</span><p style=\"" +
                kStyles[(i + 1) % 6] + "\">z";
     },
     ""},
    {"nested elements, each styled", "",
     [](int i) {
         // Alternates block-display spans and pre-wrap divs, none closed, so the nesting deepens
         // with every unit.
         return std::string(i % 2 ? "<div style=\"white-space:pre-wrap\">"
                                  : "<span style=\"display:block\">") +
                " x ";
     },
     ""},
    {"float, position, flex on every element", "",
     [](int i) {
         static const char* const kStyles[] = {"float:left",        "position:absolute",
                                               "display:flex",      "display:inline-grid",
                                               "display:table-row", "visibility:collapse"};
         return "<div style=\"" + std::string(kStyles[i % 6]) + "\"><span style=\"" +
                kStyles[(i + 1) % 6] + "\">x</span> y <p style=\"display:inline\">z</p>";
     },
     ""},
};

std::string hostileFragment(const HostileShape& shape, std::size_t size) {
    std::string fragment = shape.head;
    // Units are added while fragment plus tail is shorter than the size, so the result reaches at
    // least the size and overshoots by less than one unit; a head that is already long enough gets
    // no unit.
    for (int i = 0; fragment.size() + shape.tail.size() < size; ++i) fragment += shape.unit(i);
    return fragment + shape.tail;
}

struct Measurement {
    // Set only when the child reported a figure through the pipe.
    bool finished = false;
    double millisecondsPerCall = 0;
    long peakKilobytes = 0;
};

// Runs `work` in a child process, so a conversion that crashes or runs away is a figure, not the
// end of the benchmark; the child's peak resident size is its own.
Measurement measureInChild(const std::function<void()>& work, int timeLimitSeconds) {
    int channel[2];
    // A pipe that cannot be made gives an unfinished measurement with a zero peak.
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // SIGALRM ends a child still running after the limit, since its default action terminates
        // the process.
        alarm(static_cast<unsigned>(timeLimitSeconds));
        // An 8 GiB cap on address space makes a runaway allocation fail inside the child.
        const rlimit memoryLimit{8UL << 30, 8UL << 30};
        setrlimit(RLIMIT_AS, &memoryLimit);
        // Processor time: the machine is shared, and wall time would count the others' work.
        const auto cpuMilliseconds = [] {
            timespec now{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
            return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
        };
        const double start = cpuMilliseconds();
        int calls = 0;
        double elapsed = 0;
        // At least one call, then more until 300 ms of processor time; e.g. 31 calls in 310 ms
        // give 10 ms a call.
        do {
            work();
            ++calls;
            elapsed = cpuMilliseconds() - start;
        } while (elapsed < 300);
        const double perCall = elapsed / calls;
        if (write(channel[1], &perCall, sizeof perCall) != sizeof perCall) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    Measurement measurement;
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's resource usage; ru_maxrss is its peak resident size in
    // kilobytes.
    wait4(child, &status, 0, &usage);
    measurement.peakKilobytes = usage.ru_maxrss;
    // The parent closed its write end, so a child that died before writing leaves read at end of
    // file and finished false.
    measurement.finished =
        read(channel[0], &measurement.millisecondsPerCall, sizeof(double)) == sizeof(double);
    close(channel[0]);
    return measurement;
}

void printHostileTable() {
    // Peak of a child that does nothing, subtracted from every row to leave the conversion's own
    // memory.
    const long baseline = measureInChild([] {}, 10).peakKilobytes;
    std::printf("%-46s %9s %12s %14s\n", "shape", "size", "CPU ms/call", "extra peak MB");
    const auto print = [&](const char* name, const zanbo::Text& fragment) {
        const Measurement m = measureInChild(
            [&] { benchmark::DoNotOptimize(zanbo::htmlToText(fragment).data()); }, 60);
        const double extraMegabytes = static_cast<double>(m.peakKilobytes - baseline) / 1024;
        if (m.finished) {
            std::printf("%-46s %9zu %12.2f %14.1f\n", name, fragment.size(), m.millisecondsPerCall,
                        extraMegabytes);
        } else {
            std::printf("%-46s %9zu %12s %14.1f\n", name, fragment.size(), "crashed/timed out",
                        extraMegabytes);
        }
        // Flushed per row, so each result shows while the next, possibly long, measurement runs.
        std::fflush(stdout);
    };
    print("ordinary chapter", typicalChapter());
    for (const auto& shape : kShapes) {
        // 50 KB, 500 KB, 1 MiB and 5 MB for each shape.
        for (std::size_t size : {50'000UL, 500'000UL, 1UL << 20, 5'000'000UL}) {
            print(shape.name, hostileFragment(shape, size));
        }
    }
}

}  // namespace

// The hostile shapes first, as a table of time and peak memory; then the ordinary chapters as
// benchmarks. ZANBO_BENCH_SKIP_HOSTILE=1 leaves the table out.
int main(int argc, char** argv) {
    // Consumes the benchmark library's own flags; anything left over is reported and ends the
    // program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Any value of the variable, even an empty one, skips the table; only its absence runs it.
    if (!std::getenv("ZANBO_BENCH_SKIP_HOSTILE")) printHostileTable();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
