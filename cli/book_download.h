#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string_view>

#include "cli/cli_options.h"
#include "cli/interruptible_waiter.h"
#include "cli/progress_display.h"
#include "fetch/page_fetch.h"
#include "workflow/retry_passes.h"

namespace zanbo {

// How a download ends, as the exit status a script tests.
enum ExitStatus : int {
    EveryChapter = 0,
    SomeChaptersEmpty = 1,
    // UsageError = 2 comes from the command line; a conversion without its data ends alike,
    // as the setting asked for cannot be had.
    ConversionUnavailable = 2,
    NoChapters = 3,
    NotWritten = 4,
    // Another update or add holds the shelf; this run did nothing.
    ShelfBusy = 5,
    // update --check: some book has chapters an update would fetch.
    NewChaptersListed = 10,
    // Stopped by a signal before anything was written; the caller adds the signal's number.
    Interrupted = 128,
};

// What a run that finds the shelf taken says before it ends with ShelfBusy.
inline constexpr std::string_view kShelfBusyMessage = "另一个书架更新正在进行";

// Where the user's words go and how progress is shown.
struct DownloadOutput {
    std::ostream& messages;
    ProgressDisplay::Style progressStyle;
    std::function<std::size_t()> columns;
};

// Waits that long before a retry pass; false when interrupted. The waiter's own pause, unless a
// test puts in a clock it moves itself.
using RetryPause = std::function<bool(std::chrono::steady_clock::duration)>;

// The whole download: the index, a Preload and up to options.retries more over the chapters
// still empty, then the book file. Stops early, writing nothing, once waiter is interrupted.
ExitStatus downloadBook(const CliOptions& options, FetchSession& fetcher,
                        InterruptibleWaiter& waiter, const DownloadOutput& output,
                        const RetryPause& pause = {});

}  // namespace zanbo
