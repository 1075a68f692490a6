#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/progress_line.h"

namespace zanbo {

// Shows how a pass over the chapters goes. On a terminal one line is redrawn in place; in a log
// a plain line is written at every tenth of the pass and at its end.
class ProgressDisplay {
public:
    enum class Style { Terminal, Plain, Silent };

    // columns tells the terminal's width when the line is drawn, so a resize is followed.
    ProgressDisplay(std::ostream& out, Style style, std::function<std::size_t()> columns);

    void startPass(int total);
    void chapterStarted(std::string_view titleUtf8);
    void chapterFinished();
    // A wait until until in which nothing is fetched (see waitNotice): a terminal's line says
    // so, counting down, a log gets a line of its own. During a pass the figures stay.
    void startWait(int retryPass, std::chrono::steady_clock::time_point until);
    // Redraws the terminal's line, so its clock moves on while a fetch is slow.
    void refresh();
    // Ends the redrawn line, so that what follows starts on a line of its own.
    void endPass();
    // A line of its own, whatever the style, above the terminal's redrawn line, which follows it.
    void interject(std::string_view line);

private:
    ProgressFigures figures() const;
    void redraw();

    std::ostream& out_;
    Style style_;
    std::function<std::size_t()> columns_;
    std::chrono::steady_clock::time_point started_;
    int done_ = 0;
    int total_ = 0;
    int tenthsShown_ = 0;
    bool lineOpen_ = false;
    std::string currentTitle_;
    int waitPass_ = 0;
    std::chrono::steady_clock::time_point waitUntil_{};
    bool inPass_ = false;
};

}  // namespace zanbo
