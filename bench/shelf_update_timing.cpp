// zanbo-cli update over a shelf of many books on a local site whose index pages carry ETags and
// answer after a delay: first with no book grown (one conditional request a book, timed against
// curl making the same conditional requests over one connection), then with a few books grown
// (only their new chapters asked for, only their files rewritten). Also prints the update's peak
// memory.
//   shelf_update_timing [books] [chapters] [grown books] [new chapters] [delay ms]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace {

namespace fs = std::filesystem;
using zanbo::test::Page;

// Shared header list for every 200 answer: chapter pages use it as is, and index pages copy it and
// append their ETag.
const std::vector<std::pair<std::string, std::string>> kHtml = {{"Content-Type", "text/html"}};

// Held through shared_ptr so the index handler and the shelf in main see one object. version feeds
// the ETag and is raised, under the same mutex, when the book grows.
struct ShelvedBook {
    std::string indexPath;
    zanbo::test::SampleBook book;
    int version = 1;
};

// Serves the index with an ETag that changes with each version, answering a matching
// If-None-Match with 304.
void serveIndex(zanbo::test::TestSite& site, const std::shared_ptr<std::mutex>& lock,
                const std::shared_ptr<ShelvedBook>& shelved, std::chrono::milliseconds delay) {
    // The lambda captures the shared_ptrs by value, so the book and mutex outlive this call. It
    // holds the lock while reading book and version, so it never sees a half-grown book. Example:
    // version 1 gives ETag "v1" in quotes; a head with If-None-Match set to that tag gets 304.
    site.serve(shelved->indexPath, [lock, shelved, delay](const std::string& head) {
        std::lock_guard guard(*lock);
        const std::string etag = "\"v" + std::to_string(shelved->version) + "\"";
        // Plain substring search on the raw request head, so it matches only this exact header
        // spelling followed by the quoted tag.
        if (head.find("If-None-Match: " + etag) != std::string::npos) {
            // The 304 carries no body but waits the same delay, so a not-modified answer costs as
            // much time as a full one.
            return Page{.status = 304, .headers = {{"ETag", etag}}, .delay = delay};
        }
        Page page{.headers = kHtml, .body = zanbo::test::indexPage(shelved->book), .delay = delay};
        page.headers.emplace_back("ETag", etag);
        return page;
    });
}

// status stays -1 and peakKilobytes 0 until a finished run fills them.
struct Timed {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
    std::string err;
};

// The peak memory is the one GNU time reports: a child spawned from this process, which holds
// the whole site, counts the site's pages in its own peak until it has started the program.
Timed timedRun(std::vector<std::string> argv, const std::vector<std::string>& env,
               const fs::path& input = {}) {
    // The file name carries this process's id, so two benchmark processes running at once write
    // different files.
    const fs::path peakFile =
        fs::temp_directory_path() / ("shelf-bench-peak-" + std::to_string(::getpid()));
    // With -f %M and -o, GNU time writes only the maximum resident set size, in kilobytes, to the
    // file. This leaves the child's own stderr free for err.
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile.string()});
    zanbo::test::ChildProcess child(std::move(argv), env, {.standardInput = input});
    const zanbo::test::ChildOutcome outcome = child.finish(std::chrono::minutes(30));
    long peak = 0;
    // If the file is missing or unreadable, peak stays 0.
    std::ifstream(peakFile) >> peak;
    fs::remove(peakFile);
    return {std::chrono::duration<double>(outcome.elapsed).count(), peak, outcome.status,
            outcome.err};
}

// Returns the write times of the folder's .txt files, ordered by path. Because of the ordering,
// two calls line up index by index, and comparing the vectors compares each book file with itself.
std::vector<fs::file_time_type> fileTimes(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<fs::file_time_type> times;
    for (const fs::path& file : files) times.push_back(fs::last_write_time(file));
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so a bad books or chapters argument fails the
    // check below and prints usage.
    const int books = argc > 1 ? std::atoi(argv[1]) : 50;
    const int chapters = argc > 2 ? std::atoi(argv[2]) : 200;
    const int grownBooks = argc > 3 ? std::atoi(argv[3]) : 3;
    const int newChapters = argc > 4 ? std::atoi(argv[4]) : 5;
    const auto delay = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 20);
    if (books < 1 || chapters < 1 || grownBooks < 0 || grownBooks > books || newChapters < 0) {
        std::fprintf(stderr,
                     "usage: shelf_update_timing [books] [chapters] [grown books] "
                     "[new chapters] [delay ms]\n");
        return 2;
    }
    zanbo::test::TestSite site;
    zanbo::test::TempDir scratch;
    const fs::path output = scratch.path() / "books";
    fs::create_directories(output);
    auto lock = std::make_shared<std::mutex>();
    std::vector<std::shared_ptr<ShelvedBook>> shelf;
    // One index URL per line; the add run below reads this file as its standard input, which the
    // "-" argument selects.
    std::ofstream list(scratch.path() / "books.list");
    for (int k = 0; k < books; ++k) {
        auto shelved = std::make_shared<ShelvedBook>();
        shelved->indexPath = "/book/" + std::to_string(k) + "/";
        shelved->book = zanbo::test::generatedBook(chapters);
        shelved->book.title += std::to_string(k);
        for (const auto& chapter : shelved->book.chapters) {
            site.serve(
                shelved->indexPath + chapter.link,
                Page{.headers = kHtml, .body = zanbo::test::chapterPage(shelved->book, chapter)});
        }
        serveIndex(site, lock, shelved, delay);
        list << site.url(shelved->indexPath) << '\n';
        shelf.push_back(shelved);
    }
    list.close();
    const std::vector<std::string> environment =
        zanbo::test::isolatedEnvironment(scratch.path() / "home");
    const std::string cli = ZANBO_CLI_EXECUTABLE;

    // Adding the whole shelf gives the later update runs their list of books and the first copies
    // of the book files.
    const Timed added = timedRun({cli, "add", "-q", "-o", output.string(), "-"}, environment,
                                 scratch.path() / "books.list");
    if (added.status != 0) {
        std::fprintf(stderr, "add failed: %d\n%s", added.status, added.err.c_str());
        return 1;
    }
    std::printf("add of %d books of %d chapters: %.3f s\n", books, chapters, added.seconds);

    // curl's same conditional requests, over one connection.
    std::ofstream curlConfig(scratch.path() / "curl.conf");
    // A header line in a curl config applies to every url in it. So each index request carries the
    // "v1" tag, which matches every book's first version and gets 304, just as update's requests
    // should.
    curlConfig << "header = \"If-None-Match: \\\"v1\\\"\"\n";
    for (const auto& shelved : shelf) {
        curlConfig << "url = \"" << site.url(shelved->indexPath) << "\"\noutput = \"/dev/null\"\n";
    }
    curlConfig.close();
    // A single curl process with many urls reuses its connection, giving the floor that zanbo-cli
    // is measured against.
    const Timed curl = timedRun(
        {"curl", "--silent", "--config", (scratch.path() / "curl.conf").string()}, environment);

    // Set, the response cache goes first: the shelf alone is measured.
    if (std::getenv("SHELF_BENCH_WITHOUT_CACHE")) {
        // Deletes only this cache folder inside the isolated home; the book files and the shelf
        // stay.
        fs::remove_all(scratch.path() / "home" / "XDG_CACHE_HOME");
    }
    // requestHeads only grows, so the difference counts the requests of the next run alone.
    std::size_t before = site.requestHeads().size();
    const auto timesBefore = fileTimes(output);
    const Timed quiet = timedRun({cli, "update", "-q"}, environment);
    const std::size_t quietRequests = site.requestHeads().size() - before;
    const bool untouched = fileTimes(output) == timesBefore;
    // Example: curl 1.200 s over 50 books gives a goal of 1.32 + 0.10 = 1.42 s.
    const double goal = 1.1 * curl.seconds + 0.002 * books;
    std::printf(
        "update, no book grown: %zu requests (goal %d)%s, zanbo-cli %.3f s, curl %.3f s, "
        "goal %.3f s%s, book files %s, status %d, peak %ld KB\n",
        quietRequests, books, quietRequests == static_cast<std::size_t>(books) ? "" : "  MISSED",
        quiet.seconds, curl.seconds, goal, quiet.seconds <= goal ? "" : "  MISSED",
        untouched ? "untouched" : "REWRITTEN", quiet.status, quiet.peakKilobytes);

    {
        // Nothing is fetching now, but taking the lock keeps the rule that the book and version
        // change only under the mutex the index handler uses.
        std::lock_guard guard(*lock);
        // Grown books are spread evenly over the shelf: with 50 books and 3 grown, indices 0, 16
        // and 33. std::max only keeps the divisor nonzero.
        for (int k = 0; k < grownBooks; ++k) {
            ShelvedBook& shelved =
                *shelf[static_cast<std::size_t>(k * books / std::max(grownBooks, 1))];
            for (int n = 0; n < newChapters; ++n) {
                // The new chapter is numbered by the current count, so numbering continues after
                // the last chapter.
                shelved.book.chapters.push_back(
                    zanbo::test::generatedChapter(static_cast<int>(shelved.book.chapters.size())));
                site.serve(shelved.indexPath + shelved.book.chapters.back().link,
                           Page{.headers = kHtml,
                                .body = zanbo::test::chapterPage(shelved.book,
                                                                 shelved.book.chapters.back())});
            }
            // The new ETag stops matching the tag update sends, so this book's index comes back in
            // full with the new chapters in it.
            ++shelved.version;
        }
    }
    before = site.requestHeads().size();
    const auto timesBeforeGrowth = fileTimes(output);
    const Timed grown = timedRun({cli, "update", "-q"}, environment);
    const std::size_t grownRequests = site.requestHeads().size() - before;
    const auto timesAfterGrowth = fileTimes(output);
    int rewritten = 0;
    // Counts book files whose write time changed, comparing the path-ordered lists position by
    // position.
    for (std::size_t k = 0; k < timesAfterGrowth.size() && k < timesBeforeGrowth.size(); ++k) {
        if (timesAfterGrowth[k] != timesBeforeGrowth[k]) ++rewritten;
    }
    // One index request per book plus one per new chapter: 50 + 3 × 5 = 65 with the defaults.
    const int expectedRequests = books + grownBooks * newChapters;
    std::printf(
        "update, %d books grown by %d: %zu requests (goal %d)%s, %d book files rewritten "
        "(goal %d)%s, zanbo-cli %.3f s, status %d, peak %ld KB\n",
        grownBooks, newChapters, grownRequests, expectedRequests,
        grownRequests == static_cast<std::size_t>(expectedRequests) ? "" : "  MISSED", rewritten,
        grownBooks, rewritten == grownBooks ? "" : "  MISSED", grown.seconds, grown.status,
        grown.peakKilobytes);
    // The goal applies to the larger peak of the two updates; 100 MB is 102,400 KB.
    std::printf("peak memory of update: %.1f MB (goal under 100 MB)%s\n",
                std::max(quiet.peakKilobytes, grown.peakKilobytes) / 1024.0,
                std::max(quiet.peakKilobytes, grown.peakKilobytes) < 100 * 1024 ? "" : "  MISSED");
    return 0;
}
