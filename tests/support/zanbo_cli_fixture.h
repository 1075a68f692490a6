#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sample_book.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"

// The real zanbo-cli executable (ZANBO_CLI_EXECUTABLE) against the test web site, with its own
// home and data folders and without the caller's proxies.
namespace zanbo::test {

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds kRunLimit{120};
inline constexpr const char* kIndexPath = "/book/2/2593/";

using Outcome = ChildOutcome;

// One run of zanbo-cli in dir, with its own home inside dir and no proxy settings. Standard
// error is a pipe, or a terminal of that many columns.
class CliRun : public ChildProcess {
public:
    CliRun(const fs::path& dir, const std::vector<std::string>& arguments,
           std::optional<unsigned short> terminalColumns = std::nullopt)
        : ChildProcess(withProgram(arguments), isolatedEnvironment(dir / "home"),
                       {.directory = dir, .terminalColumns = terminalColumns}) {}

    Outcome finish() { return ChildProcess::finish(kRunLimit); }

private:
    static std::vector<std::string> withProgram(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{ZANBO_CLI_EXECUTABLE};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

inline Outcome runCli(const fs::path& dir, const std::vector<std::string>& arguments) {
    return CliRun(dir, arguments).finish();
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& start) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        if (line.rfind(start, 0) == 0) lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

inline int requestsFor(const TestSite& site, const std::string& path) {
    int count = 0;
    for (const std::string& head : site.requestHeads()) {
        if (head.rfind("GET " + path + " ", 0) == 0) ++count;
    }
    return count;
}

class ZanboCliTest : public ::testing::Test {
protected:
    fs::path bookFile() const { return scratch.path() / (book.title + ".txt"); }
    std::string indexUrl() const { return site.url(kIndexPath); }
    std::string chapterPath(std::size_t chapter) const {
        return kIndexPath + book.chapters[chapter].link;
    }
    // The same book with that chapter's text missing, as Export writes it.
    Text bookFileWithout(std::size_t chapter) const {
        SampleBook missing = book;
        missing.chapters[chapter].paragraphs.clear();
        return expectedBookFile(missing);
    }
    // Files in the scratch folder, apart from the child's home.
    std::vector<fs::path> writtenFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            if (entry.path().filename() != "home") files.push_back(entry.path().filename());
        }
        return files;
    }

    SampleBook book = generatedBook(20);
    TestSite site;
    TempDir scratch;

    void SetUp() override { serveBook(site, book, kIndexPath); }
};

}  // namespace zanbo::test
