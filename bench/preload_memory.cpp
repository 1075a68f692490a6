// Preloads a book of many chapters from a sample site in a child process and reports the
// time taken and this process's peak memory against the size of the book it kept.
//   preload_memory [chapters] [paragraphs per chapter]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_book_view.h"
#include "support/sample_book.h"
#include "support/test_site.h"
#include "workflow/book_workflow.h"

namespace {

// Runs only in the forked child. It sends the site's URL and a newline, then blocks reading until
// the parent closes its end and read returns 0, which keeps the site alive for the whole
// measurement.
[[noreturn]] void serveInChild(int chapters, int paragraphs, int urlPipe) {
    zanbo::test::TestSite site;
    zanbo::test::serveBook(site, zanbo::test::generatedBook(chapters, paragraphs), "/book/2/2593/");
    const std::string url = site.url("/book/2/2593/") + "\n";
    // If the write comes up short, the child exits with status 1 and the parent's read loop ends
    // with an incomplete URL.
    if (write(urlPipe, url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(1);
    char ignored;
    while (read(urlPipe, &ignored, 1) > 0) {
    }
    _exit(0);
}

// ru_maxrss covers this process only (RUSAGE_SELF), so the serving child is not counted.
long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments that are not numbers become 0 through atoi.
    const int chapters = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int paragraphs = argc > 2 ? std::atoi(argv[2]) : 20;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(sockets[0]);
        serveInChild(chapters, paragraphs, sockets[1]);
    }
    // The parent closes the child's end so that closing sockets[0] later gives the child
    // end-of-file.
    close(sockets[1]);
    std::string url;
    char c;
    while (read(sockets[0], &c, 1) == 1 && c != '\n') url += c;

    // The peak before any workflow object exists, printed beside the final peak for comparison.
    const long before = peakResidentKilobytes();
    zanbo::test::FakeBookView view;
    zanbo::BookState book{.bookUrl = url};
    zanbo::FetchSession session{std::filesystem::path()};
    zanbo::BookWorkflow workflow(book, view, session, ".");
    const auto start = std::chrono::steady_clock::now();
    workflow.loadBookIndex();
    // An index with a row count other than the requested chapter count exits with status 1 before
    // any preload.
    if (view.rowCount() != chapters) {
        std::fprintf(stderr, "index of %s gave %d rows\n", url.c_str(), view.rowCount());
        return 1;
    }
    const auto indexed = std::chrono::steady_clock::now();
    workflow.preloadChapters();
    const auto preloaded = std::chrono::steady_clock::now();

    std::size_t bookBytes = 0, failed = 0;
    for (const zanbo::Text& text : book.chapterTexts) {
        bookBytes += text.size();
        // An empty chapter text counts as a failed chapter and makes the exit status 1.
        failed += text.empty() ? 1 : 0;
    }
    const double bookMb = static_cast<double>(bookBytes) / (1 << 20);
    const double peakMb = static_cast<double>(peakResidentKilobytes()) / 1024;
    using Ms = std::chrono::duration<double, std::milli>;
    std::printf("chapters %zu (failed %zu), book %.1f MB\n", book.chapterTexts.size(), failed,
                bookMb);
    std::printf(
        "index %.0f ms, preload %.0f ms (%.2f ms a chapter)\n", Ms(indexed - start).count(),
        Ms(preloaded - indexed).count(),
        Ms(preloaded - indexed).count() / std::max<std::size_t>(1, book.chapterTexts.size()));
    // For example, a 100 MB book gives a goal of 3 × 100 + 80 = 380 MB.
    std::printf("peak memory %.1f MB (%.1f MB before); goal %.1f MB (3 x book + 80 MB)\n", peakMb,
                static_cast<double>(before) / 1024, 3 * bookMb + 80);
    // Closing ends the child's read loop, and waitpid then reaps it.
    close(sockets[0]);
    waitpid(child, nullptr, 0);
    return failed == 0 ? 0 : 1;
}
