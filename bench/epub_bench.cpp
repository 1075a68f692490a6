// Exports a book of many chapters as an EPUB, as zanbo-cli --format epub does, and reports the
// time of each round and this process's peak memory against the size of the book's text.
//   epub_bench [chapters] [bytes per chapter] [rounds]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_book_view.h"
#include "support/temp_dir.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace {

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// This process's processor time so far: a busy host stretches the wall time, far less this.
double processorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Lines of GBK text made of words, as a novel's are: a vocabulary of one to four characters
// a word, characters and words both drawn by Zipf's law from the 3755 first-level characters.
// It compresses about as well as a real novel; a small alphabet would compress far better.
class ChapterTexts {
public:
    ChapterTexts() {
        for (int i = 0; i < 8000; ++i) {
            std::string word;
            const unsigned length = 1 + random() % 4;
            for (unsigned k = 0; k < length; ++k) {
                const unsigned index = zipf(3755);
                word += static_cast<char>(0xB0 + index / 94);
                word += static_cast<char>(0xA1 + index % 94);
            }
            words_.push_back(std::move(word));
        }
    }

    zanbo::Text next(std::size_t bytes) {
        zanbo::Text text;
        text.reserve(bytes + 128);
        while (text.size() < bytes) {
            text += text.empty() ? "    " : "\r\n  ";
            const std::size_t sentences = 1 + random() % 4;
            for (std::size_t i = 0; i < sentences && text.size() < bytes; ++i) {
                const std::size_t sentenceWords = 4 + random() % 10;
                for (std::size_t w = 0; w < sentenceWords; ++w) text += words_[zipf(8000)];
                text += random() % 3 == 0 ? "\xA3\xAC" : "\xA1\xA3";  // ， or 。
            }
        }
        return text;
    }

private:
    unsigned random() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }
    // 0 to count - 1, each rank about as likely as Zipf's law says.
    unsigned zipf(unsigned count) {
        const double uniform = static_cast<double>(random() % 100000) / 100000;
        return static_cast<unsigned>(std::pow(static_cast<double>(count) + 1, uniform)) - 1;
    }

    unsigned state_ = 2593;
    std::vector<std::string> words_;
};

}  // namespace

int main(int argc, char** argv) {
    const int chapters = argc > 1 ? std::atoi(argv[1]) : 10000;
    const auto chapterBytes = static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 3072);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    zanbo::test::TempDir directory;
    zanbo::test::FakeBookView view;
    zanbo::BookState book{.bookUrl = "http://127.0.0.1/book/2/2593/",
                          .bookTitle = zanbo::utf8ToGbk("玄黄纪"),
                          .bookAuthor = zanbo::utf8ToGbk("洪荒客")};
    ChapterTexts texts;
    std::size_t bookBytes = 0;
    for (int i = 0; i < chapters; ++i) {
        view.appendRow(zanbo::utf8ToGbk("第" + std::to_string(i + 1) + "章 天地玄黄"));
        book.chapterTexts.push_back(texts.next(chapterBytes));
        bookBytes += book.chapterTexts.back().size();
    }
    zanbo::FetchSession session{std::filesystem::path()};
    zanbo::BookWorkflow workflow(book, view, session, directory.path());
    workflow.setBookFileFormat(zanbo::BookWorkflow::BookFileFormat::Epub);
    const long before = peakResidentKilobytes();

    using Ms = std::chrono::duration<double, std::milli>;
    std::vector<double> times;
    const double processorBefore = processorMilliseconds();
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        workflow.exportBook();
        times.push_back(Ms(std::chrono::steady_clock::now() - start).count());
        if (workflow.lastExportedFile().empty()) {
            std::fprintf(stderr, "the export failed\n");
            return 1;
        }
    }
    const double processorPerRound = (processorMilliseconds() - processorBefore) / rounds;
    std::sort(times.begin(), times.end());
    const double bookMb = static_cast<double>(bookBytes) / (1 << 20);
    const double epubMb =
        static_cast<double>(std::filesystem::file_size(workflow.lastExportedFile())) / (1 << 20);
    const double beforeMb = static_cast<double>(before) / 1024;
    const double peakMb = static_cast<double>(peakResidentKilobytes()) / 1024;
    std::printf("chapters %d, book text %.1f MB (GBK), EPUB %.1f MB\n", chapters, bookMb, epubMb);
    std::printf("export: median %.0f ms, fastest %.0f ms, slowest %.0f ms over %d rounds\n",
                times[times.size() / 2], times.front(), times.back(), rounds);
    std::printf("processor time: %.0f ms a round\n", processorPerRound);
    std::printf("peak memory %.1f MB = %.2f x the book's text (%.1f MB before the first export)\n",
                peakMb, peakMb / bookMb, beforeMb);
    return 0;
}
