// Serves a generated book in the site's page templates on 127.0.0.1, so the program can be
// tried without the real site. Prints the index address, then serves until interrupted.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "support/sample_book.h"
#include "support/test_site.h"

int main(int argc, char** argv) {
    const int chapters = argc > 1 ? std::atoi(argv[1]) : 50;
    if (chapters < 0) {
        std::cerr << "usage: sample_site [chapters]\n";
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the site starts its threads, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    zanbo::test::TestSite site;
    const std::string indexPath = "/book/2/2593/";
    zanbo::test::serveBook(site, zanbo::test::generatedBook(chapters), indexPath);
    std::cout << site.url(indexPath) << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
