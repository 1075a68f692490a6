#pragma once

#include <ostream>

#include "cli_options.h"
#include "interruptible_waiter.h"
#include "page_fetch.h"
#include "progress_display.h"

namespace zanbo {

// How a download ends, as the exit status a script tests.
enum ExitStatus : int {
    kEveryChapter = 0,
    kSomeChaptersEmpty = 1,
    // kUsageError = 2 comes from the command line.
    kNoChapters = 3,
    kNotWritten = 4,
    // Stopped by a signal before anything was written; the caller adds the signal's number.
    kInterrupted = 128,
};

// Where the user's words go and how progress is shown.
struct DownloadOutput {
    std::ostream& messages;
    ProgressDisplay::Style progressStyle;
    std::function<std::size_t()> columns;
};

// The whole download: the index, a Preload and up to options.retries more over the chapters
// still empty, then the book file. Stops early, writing nothing, once waiter is interrupted.
ExitStatus downloadBook(const CliOptions& options, FetchSession& fetcher,
                        InterruptibleWaiter& waiter, const DownloadOutput& output);

}  // namespace zanbo
