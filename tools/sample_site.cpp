// Serves a generated book in the site's page templates on 127.0.0.1, so the program can be
// tried without the real site. Prints the index address, then serves until interrupted.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "support/sample_book.h"
#include "support/test_site.h"

namespace {

struct SampleSiteOptions {
    int chapters = 50;
    int grow = 0;
    // Books served side by side, each under an index of its own, for trying the bookshelf.
    int books = 1;
    zanbo::test::ChapterFreshness freshness = zanbo::test::ChapterFreshness::Unsaid;
};

std::optional<int> count(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1'000'000) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<SampleSiteOptions> parse(int argc, char** argv) {
    SampleSiteOptions options;
    bool chaptersGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--cache-headers") {
            options.freshness = zanbo::test::ChapterFreshness::OneDay;
        } else if (argument == "--grow" && i + 1 < argc) {
            const std::optional<int> grow = count(argv[++i]);
            if (!grow) return std::nullopt;
            options.grow = *grow;
        } else if (argument == "--books" && i + 1 < argc) {
            const std::optional<int> books = count(argv[++i]);
            if (!books || *books < 1 || *books > 10'000) return std::nullopt;
            options.books = *books;
        } else if (const std::optional<int> chapters = count(argv[i]); chapters && !chaptersGiven) {
            options.chapters = *chapters;
            chaptersGiven = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<SampleSiteOptions> options = parse(argc, argv);
    if (!options) {
        std::cerr << "usage: sample_site [chapters] [--books N] [--grow N] [--cache-headers]\n"
                     "  --books N        serve N books, printing each index address\n"
                     "  --grow N         add N chapters each time the index is asked for\n"
                     "  --cache-headers  chapter pages say they stay fresh for a day\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the site starts its threads, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zanbo::test::TestSite site;
    for (int book = 0; book < options->books; ++book) {
        const std::string indexPath = "/book/2/" + std::to_string(2593 + book) + "/";
        zanbo::test::SampleBook sample = zanbo::test::generatedBook(options->chapters);
        if (book > 0) sample.title += std::to_string(book + 1);
        zanbo::test::serveGrowingBook(site, sample, indexPath, options->grow, options->freshness);
        std::cout << site.url(indexPath) << std::endl;
    }

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
