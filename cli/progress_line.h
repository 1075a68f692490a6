#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo {

// How far one pass over the chapters has come.
struct ProgressFigures {
    int done = 0;
    int total = 0;
    std::chrono::steady_clock::duration elapsed{};
};

// Whole percent done, rounded down; 100 for a pass with nothing to do.
int percentDone(const ProgressFigures& figures);

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockTime(std::chrono::steady_clock::duration duration);

// The line a terminal redraws in place: done/total, percent, chapters a second, elapsed and
// estimated time left, then the current chapter's title, all within columns.
std::string terminalProgressLine(const ProgressFigures& figures, std::string_view chapterTitle,
                                 std::size_t columns);

// What a wait in which nothing is fetched says, with the whole seconds left, rounded up: the
// site's own Retry-After ("站点要求等待 N 秒") for retryPass 0, else the wait before that retry
// pass ("第2次重试前等待 N 秒").
std::string waitNotice(int retryPass, std::chrono::steady_clock::duration left);

// A line of its own for a log: done/total, percent, elapsed and estimated time left.
std::string plainProgressLine(const ProgressFigures& figures);

}  // namespace zanbo
