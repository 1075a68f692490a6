#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "cli/chapter_ranges.h"
#include "cli/option_values.h"

namespace zanbo {

// What the command line asks for.
struct CliOptions {
    // The index page's address as given, UTF-8.
    std::string bookUrl;
    // Where the book file goes, as given; the current directory by default.
    std::filesystem::path outputDirectory = ".";
    // More passes over the chapters still without text after the first.
    int retries = 2;
    enum class BookFormat { Text, Epub };
    BookFormat format = BookFormat::Text;
    // The text file in UTF-8 instead of GBK.
    // The least time between the end of one response and the next request.
    std::chrono::microseconds delay{0};
    bool utf8 = false;
    bool quiet = false;
    // Asks the site again for every chapter, even those kept from an earlier run.
    bool refresh = false;
    // The OpenCC configuration the book file's words are converted by; empty for none.
    std::string convert;
    // The chapters of the site's list to fetch and write; all when none.
    std::optional<ChapterRanges> chapters;
};

// Either options to run with, or the exit status to end with at once.
struct CommandLine {
    std::optional<CliOptions> options;
    int exitStatus = 0;
};

// Parses argv. Help and version go to out (exit status 0); a usage error is explained on err
// (exit status 2).
CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

}  // namespace zanbo
