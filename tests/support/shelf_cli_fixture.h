#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "support/zanbo_cli_fixture.h"

// zanbo-cli's bookshelf commands against a test site serving several books, each a generated
// book under a title of its own, in a scratch folder with its own home.
namespace zanbo::test {

// The book numbered k (from 0) on the test site, with that many chapters.
inline SampleBook shelfSampleBook(int k, int chapters) {
    SampleBook book = generatedBook(chapters);
    book.title += std::to_string(k + 1);
    return book;
}

inline std::string shelfIndexPath(int k) {
    return "/book/3/" + std::to_string(100 + k) + "/";
}

class ShelfCliTest : public ::testing::Test {
protected:
    fs::path home() const { return scratch.path() / "home"; }
    fs::path dataFolder() const { return home() / "XDG_DATA_HOME" / "zanbo"; }
    fs::path shelfFile() const { return dataFolder() / "shelf.sqlite"; }
    fs::path cacheFolder() const { return home() / "XDG_CACHE_HOME" / "zanbo"; }
    fs::path bookFile(const SampleBook& book) const {
        return scratch.path() / (book.title + ".txt");
    }
    std::string indexUrl(int k) const { return site.url(shelfIndexPath(k)); }

    Outcome run(const std::vector<std::string>& arguments, const fs::path& input = {}) {
        std::vector<std::string> all{ZANBO_CLI_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ChildProcess(all, isolatedEnvironment(home()),
                            {.directory = scratch.path(), .standardInput = input})
            .finish(kRunLimit);
    }

    // Requests so far for the chapter pages of the book at that index path.
    int chapterRequests(int k) const {
        int count = 0;
        const std::string prefix = "GET " + shelfIndexPath(k);
        for (const std::string& head : site.requestHeads()) {
            if (head.rfind(prefix, 0) == 0 && head.rfind(prefix + " ", 0) != 0) ++count;
        }
        return count;
    }
    int indexRequests(int k) const { return requestsFor(site, shelfIndexPath(k)); }

    TestSite site;
    TempDir scratch;
};

}  // namespace zanbo::test
