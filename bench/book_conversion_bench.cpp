// Writes the growing-book benchmark's book (2,000 chapters of 20 KB pages by default) as each
// book file, unconverted and through a Simplified/Traditional conversion, and reports the time
// per MB of the book's text and the peak memory each writing adds. Name one file (txt, txt-conv,
// utf8, utf8-conv, epub, epub-conv) to write only that one, for a peak of its own in a fresh
// process; "conversion" times the conversion alone, on one thread.
//   book_conversion_bench [chapters] [page bytes] [rounds] [configuration] [file]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/peak_memory.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_file_writing.h"

namespace {

using zanbo::BookFileFormat;

// One row of the table: the name matched against the file argument, the file format, and whether
// the opened conversion is applied.
struct Mode {
    const char* name;
    BookFileFormat format;
    bool converted;
};

// User and system time of this process: on a busy host the wall time stretches, this far less.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Turns a timeval into seconds: 2 s and 500000 µs give 2.5.
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes index size / 2 of the sorted copy: the middle of three rounds, the upper middle of an even
// count, e.g. 3 of {1, 2, 3, 4}. Both callers pass one value per round, and rounds is at least 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric chapter count parses as 0 and is caught by the check below; rounds is clamped
    // to at least one.
    const int chapters = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::size_t pageBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20 * 1024;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string configuration = argc > 4 ? argv[4] : "s2tw";
    const std::string only = argc > 5 ? argv[5] : "";
    if (chapters < 1) {
        std::fprintf(stderr,
                     "usage: book_conversion_bench [chapters] [page bytes] [rounds] "
                     "[configuration]\n");
        return 2;
    }

    // Opening the conversion is timed on its own, so its cost stays out of the per-file figures.
    const auto openingStart = std::chrono::steady_clock::now();
    const zanbo::ChineseConversionOpening opening = zanbo::openChineseConversion(configuration);
    const double openingSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - openingStart).count();
    if (!opening.conversion) {
        std::fprintf(stderr, "no conversion %s: %s\n", configuration.c_str(),
                     opening.detail.c_str());
        return 1;
    }
    const zanbo::test::SampleBook sample =
        zanbo::test::generatedBook(chapters, zanbo::test::paragraphsForPageSize(pageBytes));
    // The sample is UTF-8 and is turned into GBK once here, outside every timed section.
    const zanbo::Text title = zanbo::utf8ToGbk(sample.title);
    const zanbo::Text author = zanbo::utf8ToGbk(sample.author);
    zanbo::TextList titles;
    zanbo::TextList texts;
    std::size_t textBytes = 0;
    for (const zanbo::test::SampleChapter& chapter : sample.chapters) {
        titles.push_back(zanbo::utf8ToGbk(chapter.title));
        texts.push_back(zanbo::test::expectedChapterText(chapter));
        // The MB figure counts chapter titles and texts in GBK bytes; the book's title, author and
        // address are left out.
        textBytes += titles.back().size() + texts.back().size();
    }
    zanbo::BookFileContents book{
        .title = title, .author = author, .bookUrl = "http://127.0.0.1/book/2/2593/"};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        book.chapters.push_back({.title = titles[i], .text = texts[i]});
    }
    // E.g. 41,943,040 bytes give 40.0 MB, the divisor of every s per MB column.
    const double megabytes = static_cast<double>(textBytes) / (1024.0 * 1024.0);
    std::printf("%d chapters, %.1f MB of GBK text, conversion %s (opened in %.3f s)\n", chapters,
                megabytes, configuration.c_str(), openingSeconds);
    std::printf("%-14s %10s %10s %10s %12s %10s\n", "file", "median s", "s per MB", "cpu s",
                "peak +MB", "unwritable");

    const Mode modes[] = {
        {"txt", BookFileFormat::GbkText, false},   {"txt-conv", BookFileFormat::GbkText, true},
        {"utf8", BookFileFormat::Utf8Text, false}, {"utf8-conv", BookFileFormat::Utf8Text, true},
        {"epub", BookFileFormat::Epub, false},     {"epub-conv", BookFileFormat::Epub, true},
    };
    zanbo::test::TempDir directory;
    for (const Mode& mode : modes) {
        // With a fifth argument, every row but the one of that name is skipped.
        if (!only.empty() && only != mode.name) continue;
        // An unconverted row passes a null conversion; the path stays the same over all the rounds
        // of a row.
        const zanbo::BookFileSetting setting{
            .format = mode.format, .conversion = mode.converted ? opening.conversion : nullptr};
        const std::filesystem::path path = directory.path() / zanbo::bookFileName(title, setting);
        zanbo::test::PeakMemory peak;
        // If the measurement cannot start, the peak column prints n/a instead of a number.
        const bool measured = peak.start();
        std::vector<double> seconds;
        const double cpuBefore = processorSeconds();
        // Declared outside the rounds so the last round's write supplies the unwritable count.
        zanbo::BookFileWrite write;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            write = zanbo::writeBookFile(path, book, setting, std::chrono::system_clock::now());
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Any failed round ends the program with status 1 before its row is printed.
            if (!write.written) {
                std::fprintf(stderr, "%s: the write failed\n", mode.name);
                return 1;
            }
        }
        const double time = median(seconds);
        // Processor time over all rounds, averaged per round; the wall-time column is a median
        // instead.
        const double cpu = (processorSeconds() - cpuBefore) / rounds;
        // Growth is shifted down by 20 bits to whole MB, dropping the rest: 52,953,088 bytes print
        // as 50.
        std::printf("%-14s %10.3f %10.4f %10.3f %12s %10zu\n", mode.name, time, time / megabytes,
                    cpu, measured ? std::to_string(peak.growthBytes() >> 20).c_str() : "n/a",
                    write.unwritableCharacters);
        // Removed after each row, so the directory holds one book file at a time.
        std::filesystem::remove(path);
    }
    // The conversion alone, GBK to GBK on one thread, without a file.
    if (only.empty() || only == "conversion") {
        std::vector<double> seconds;
        std::size_t unwritable = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (const zanbo::BookFileChapter& chapter : book.chapters) {
                // Each chapter text goes through the conversion with GBK as the target, and the
                // unwritable counts of every chapter and round are summed.
                unwritable += opening.conversion->convertGbk(chapter.text, zanbo::TextEncoding::Gbk)
                                  .unwritable;
            }
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double time = median(seconds);
        // Dividing by rounds gives the count for one pass over the book; the cpu and peak columns
        // stay blank.
        std::printf("%-14s %10.3f %10.4f %10s %12s %10zu\n", "conversion", time, time / megabytes,
                    "", "", unwritable / rounds);
    }
    return 0;
}
