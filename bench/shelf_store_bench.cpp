// The shelf's size and speed for one long book: a 2,000-chapter book of 20 KB GBK chapters
// stored chapter by chapter, then its TXT file written from the shelf, as it is and converted to
// Traditional characters, with the peak memory each writing adds.
//   shelf_store_bench [chapters] [chapter bytes] [runs]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shelf/shelf_store.h"
#include "shelf/shelf_update.h"
#include "support/peak_memory.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_file_setting.h"
#include "workflow/chinese_conversion.h"

namespace {

namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Builds a shelf for one book and stores its chapters, timing the storing. It then sums the size
// of the database and its journal files, and writes the TXT file plain and with an s2tw
// conversion, taking median times and first-run peak memory.
int main(int argc, char** argv) {
    const int chapters = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::size_t chapterBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20 * 1024;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    // Non-positive or non-numeric arguments, which atoi and strtoul turn into 0, exit with status
    // 2.
    if (chapters < 1 || chapterBytes < 1 || runs < 1) {
        std::fprintf(stderr, "usage: shelf_store_bench [chapters] [chapter bytes] [runs]\n");
        return 2;
    }
    zanbo::test::TempDir scratch;
    const fs::path file = scratch.path() / "shelf.sqlite";
    // Held in a unique_ptr so the store can be closed before its files are measured; the raw
    // pointer is only used before that.
    auto stored = std::make_unique<zanbo::ShelfStore>(file);
    zanbo::ShelfStore* store = stored.get();
    const std::int64_t id = store->addBook("http://127.0.0.1/book/1/",
                                           {.directory = scratch.path()}, zanbo::shelfNow());
    zanbo::BookIndex index{.title = zanbo::utf8ToGbk("玄黄纪"),
                           .author = zanbo::utf8ToGbk("洪荒客")};
    std::vector<zanbo::Text> texts;
    std::size_t textBytes = 0;
    for (int k = 0; k < chapters; ++k) {
        const zanbo::test::SampleChapter chapter = zanbo::test::generatedChapter(k, 1);
        index.chapterLinks.push_back(chapter.link);
        index.chapterTitles.push_back(zanbo::utf8ToGbk(chapter.title));
        // Paragraphs of the generated text until the chapter has its size.
        zanbo::Text text;
        // Paragraphs of generated chapters k × 50 + p, each with two ideographic spaces before it
        // and CRLF after it, are converted to GBK and appended until the text reaches
        // chapterBytes.
        for (int p = 0; text.size() < chapterBytes; ++p) {
            const zanbo::test::SampleChapter more = zanbo::test::generatedChapter(k * 50 + p, 1);
            text += zanbo::utf8ToGbk("　　" + more.paragraphs.front() + "\r\n");
        }
        // Cuts the text to exactly chapterBytes. With the defaults, 2,000 × 20,480 = 40,960,000
        // bytes, about 39.1 MB.
        text.resize(chapterBytes);
        textBytes += text.size();
        texts.push_back(std::move(text));
    }
    store->applyIndex(id, index, zanbo::shelfNow());
    // Only the storeChapter calls are timed; generating the texts comes before this point.
    const auto storing = std::chrono::steady_clock::now();
    for (int k = 0; k < chapters; ++k) {
        store->storeChapter(id, index.chapterLinks[static_cast<std::size_t>(k)], {},
                            texts[static_cast<std::size_t>(k)], zanbo::shelfNow());
    }
    const double storeSeconds = secondsSince(storing);
    // Frees the source texts before the writing runs measure memory.
    texts.clear();
    // As the shelf rests on disk once the run has ended.
    stored.reset();
    std::size_t shelfBytes = fs::file_size(file);
    // Journal files are added only when they exist; the error_code form of file_size reports a
    // missing file instead of throwing.
    for (const char* journal : {"-wal", "-shm"}) {
        std::error_code error;
        const auto size = fs::file_size(file.string() + journal, error);
        if (!error) shelfBytes += size;
    }
    std::printf("%d chapters of %zu bytes stored in %.3f s (%.2f ms a chapter)\n", chapters,
                chapterBytes, storeSeconds, storeSeconds * 1000 / chapters);
    // For example, an 18 MB shelf for 39.1 MB of text gives 0.46; shelfBytes × 2 ≤ textBytes is
    // the same 0.50 test done in integers.
    std::printf("shelf %.1f MB for %.1f MB of text: %.2f of its size (goal at most 0.50)%s\n",
                shelfBytes / 1048576.0, textBytes / 1048576.0,
                static_cast<double>(shelfBytes) / static_cast<double>(textBytes),
                shelfBytes * 2 <= textBytes ? "" : "  MISSED");

    zanbo::ShelfStore reopened(file);
    // Each file written a few times; its median time, and the peak memory of the first writing.
    struct Writing {
        double seconds = 0;
        std::size_t peakBytes = 0;
        bool measured = false;
        // Set from every run, so the last run's count is the one kept.
        std::size_t unwritable = 0;
    };
    const auto writeRuns = [&](const zanbo::ShelfBook& book,
                               const zanbo::ShelfConversions& conversions) -> Writing {
        Writing writing;
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run) {
            // Memory freed before is not counted as the writing's.
            malloc_trim(0);
            zanbo::test::PeakMemory peak;
            // Only the first run is measured, and only when peak.start() succeeds; otherwise the
            // peak is printed as n/a.
            const bool measured = run == 0 && peak.start();
            const auto start = std::chrono::steady_clock::now();
            const zanbo::BookFileWrite write =
                zanbo::writeShelfBookFile(reopened, book, conversions);
            seconds.push_back(secondsSince(start));
            // Any run that fails to write the file ends the program with status 1.
            if (!write.written) {
                std::fprintf(stderr, "the book file could not be written\n");
                std::exit(1);
            }
            if (measured) {
                writing.measured = true;
                writing.peakBytes = peak.growthBytes();
            }
            writing.unwritable = write.unwritableCharacters;
        }
        std::sort(seconds.begin(), seconds.end());
        // The middle of the sorted times; with 5 runs that is index 2.
        writing.seconds = seconds[seconds.size() / 2];
        return writing;
    };
    const auto peakText = [](const Writing& writing) {
        // Shifting right by 20 floors the byte count to whole megabytes.
        return writing.measured ? std::to_string(writing.peakBytes >> 20) + " MB" : "n/a";
    };
    const Writing plain = writeRuns(*reopened.book(id), {});
    std::vector<double> reads;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        // Times reading and unpacking the stored texts alone; the callback only adds up the sizes
        // and returns true.
        reopened.forEachChapter(id, [&bytes](const zanbo::Text&, const zanbo::Text& text) {
            bytes += text.size();
            return true;
        });
        reads.push_back(secondsSince(start));
    }
    std::sort(reads.begin(), reads.end());
    std::printf("of which reading and unpacking the texts: median %.1f ms\n",
                reads[reads.size() / 2] * 1000);
    std::printf(
        "TXT file written from the shelf: median %.1f ms of %d runs (goal at most 150 ms)%s, "
        "peak +%s\n",
        plain.seconds * 1000, runs, plain.seconds <= 0.150 ? "" : "  MISSED",
        peakText(plain).c_str());

    // The same book kept on the shelf with a conversion, which is made as the file is written.
    const zanbo::ChineseConversionOpening opening = zanbo::openChineseConversion("s2tw");
    // Without the s2tw conversion, the program exits with status 1 and prints the detail of the
    // failure.
    if (!opening.conversion) {
        std::fprintf(stderr, "no conversion s2tw: %s\n", opening.detail.c_str());
        return 1;
    }
    // The book is added again under the same URL with the s2tw conversion setting, then read back
    // by the earlier id for the converted writing.
    reopened.addBook("http://127.0.0.1/book/1/",
                     {.directory = scratch.path(), .conversion = "s2tw"}, zanbo::shelfNow());
    const Writing converted = writeRuns(*reopened.book(id), {{"s2tw", opening.conversion}});
    std::printf(
        "TXT file converted (s2tw) and written from the shelf: median %.1f ms, peak +%s, "
        "%zu characters GBK could not hold\n",
        converted.seconds * 1000, peakText(converted).c_str(), converted.unwritable);
    return 0;
}
