// The cookie file: the persistent cookies among any lines survive a write and a read
// unchanged, whatever a file holds, reading it gives only well-formed lines of it, and a merge
// keeps only persistent lines that were on disk or in the session.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fetch/cookie_file.h"
#include "scratch_directory.h"

namespace {

using zanbo::fuzzing::scratchDirectory;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

void checkRoundTrip(const std::vector<std::string>& lines) {
    const std::filesystem::path file = scratchDirectory() / "round-trip" / "cookies.txt";
    const std::time_t before = std::time(nullptr);
    if (!zanbo::writeCookieFile(file, lines)) abort();
    const std::vector<std::string> read = zanbo::readCookieFile(file);
    const std::time_t after = std::time(nullptr);
    // A cookie may expire between the write and the read.
    if (read != zanbo::persistentCookieLines(lines, before) &&
        read != zanbo::persistentCookieLines(lines, after)) {
        abort();
    }
}

void checkRead(const std::string& bytes) {
    const std::filesystem::path file = scratchDirectory() / "raw.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const std::vector<std::string> read = zanbo::readCookieFile(file);
    std::vector<std::string> fileLines = splitLines(bytes);
    for (std::string& line : fileLines) {
        if (line.ends_with('\r')) line.pop_back();
    }
    std::size_t next = 0;
    for (const std::string& line : read) {
        if (line.find_first_of("\r\n") != std::string::npos) abort();
        if (zanbo::persistentCookieLines({line}, std::time(nullptr) - 5).empty()) abort();
        // Kept in the file's order.
        while (next < fileLines.size() && fileLines[next] != line) ++next;
        if (next == fileLines.size()) abort();
        ++next;
    }
}

// Lines dealt in turn to what is on disk, what the session read and what it ends with.
void checkMerge(const std::vector<std::string>& lines) {
    std::vector<std::string> groups[3];
    for (std::size_t i = 0; i < lines.size(); ++i) groups[i % 3].push_back(lines[i]);
    const std::time_t now = 1'700'000'000;
    const std::vector<std::string> merged =
        zanbo::mergeCookieLines(groups[0], groups[1], groups[2], now);
    if (zanbo::persistentCookieLines(merged, now) != merged) abort();
    for (const std::string& line : merged) {
        const bool fromDisk =
            std::find(groups[0].begin(), groups[0].end(), line) != groups[0].end();
        const bool fromSession =
            std::find(groups[2].begin(), groups[2].end(), line) != groups[2].end();
        if (!fromDisk && !fromSession) abort();
    }
    // Nothing the session left as it found it is added to an empty file.
    if (zanbo::mergeCookieLines({}, groups[1], groups[1], now).size() != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkRoundTrip(splitLines(bytes));
    checkRead(bytes);
    checkMerge(splitLines(bytes));
    return 0;
}
