// Fetches one very large chapter page, first from the network and then from the response cache,
// each in a process of its own, and reports each process's peak memory against the page's size
// (the goal: at most 4 x the page).
//   chapter_page_memory [megabytes]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_book_view.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "workflow/book_workflow.h"

namespace {

constexpr char kIndexPath[] = "/book/2/2593/";

zanbo::test::SampleBook bookWithPageOf(std::size_t bytes) {
    const zanbo::test::SampleBook probe = zanbo::test::generatedBook(1, 1000);
    const std::size_t perThousand = zanbo::test::chapterPage(probe, probe.chapters[0]).size();
    return zanbo::test::generatedBook(1, static_cast<int>(bytes * 1000 / perThousand));
}

// The book is made here, so the processes that measure never hold it.
[[noreturn]] void serveInChild(std::size_t pageBytes, int urlPipe) {
    const zanbo::test::SampleBook book = bookWithPageOf(pageBytes);
    zanbo::test::TestSite site;
    zanbo::test::serveBook(site, book, kIndexPath);
    const std::string url =
        site.url(kIndexPath) + " " +
        std::to_string(zanbo::test::chapterPage(book, book.chapters[0]).size()) + "\n";
    if (write(urlPipe, url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(1);
    char ignored;
    while (read(urlPipe, &ignored, 1) > 0) {
    }
    _exit(0);
}

// The chapter's Preload in a process of its own; its peak memory in kilobytes, or -1.
long preloadInChild(const std::string& url, const std::filesystem::path& cache) {
    const pid_t child = fork();
    if (child == 0) {
        zanbo::test::FakeBookView view;
        zanbo::BookState book{.bookUrl = url};
        zanbo::FetchSession session{std::filesystem::path(), {.cacheDirectory = cache}};
        zanbo::BookWorkflow workflow(book, view, session, ".");
        workflow.loadBookIndex();
        workflow.preloadChapters();
        _exit(book.chapterTexts.size() == 1 && !book.chapterTexts[0].empty() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 60;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        close(sockets[0]);
        serveInChild(static_cast<std::size_t>(megabytes) << 20, sockets[1]);
    }
    close(sockets[1]);
    std::string url;
    char c;
    while (read(sockets[0], &c, 1) == 1 && c != '\n') url += c;
    const std::size_t blank = url.find(' ');
    if (blank == std::string::npos) return 1;
    const double pageMb = std::atof(url.c_str() + blank + 1) / (1 << 20);
    url.resize(blank);

    const zanbo::test::TempDir cache;
    int failures = 0;
    for (const char* source : {"network", "cache"}) {
        const long peak = preloadInChild(url, cache.path() / "zanbo");
        if (peak < 0) {
            std::printf("%s: the chapter came out empty\n", source);
            ++failures;
            continue;
        }
        const double peakMb = static_cast<double>(peak) / 1024;
        std::printf("from the %s: page %.1f MB, peak memory %.1f MB = %.2f x the page (goal 4)\n",
                    source, pageMb, peakMb, peakMb / pageMb);
    }
    close(sockets[0]);
    waitpid(server, nullptr, 0);
    return failures == 0 ? 0 : 1;
}
