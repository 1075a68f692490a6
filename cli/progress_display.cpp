#include "cli/progress_display.h"

#include "cli/display_width.h"

namespace zanbo {

ProgressDisplay::ProgressDisplay(std::ostream& out, Style style,
                                 std::function<std::size_t()> columns)
    : out_(out), style_(style), columns_(std::move(columns)) {}

void ProgressDisplay::startPass(int total) {
    started_ = std::chrono::steady_clock::now();
    done_ = 0;
    total_ = total;
    tenthsShown_ = 0;
    currentTitle_.clear();
    waitUntil_ = {};
    inPass_ = true;
    if (style_ == Style::Terminal) redraw();
}

void ProgressDisplay::startWait(int retryPass, std::chrono::steady_clock::time_point until) {
    waitPass_ = retryPass;
    waitUntil_ = until;
    if (style_ == Style::Terminal) {
        redraw();
    } else if (style_ == Style::Plain) {
        out_ << (waitNotice(retryPass, until - std::chrono::steady_clock::now()) + '\n')
             << std::flush;
    }
}

void ProgressDisplay::chapterStarted(std::string_view titleUtf8) {
    currentTitle_ = titleUtf8;
    if (style_ == Style::Terminal) redraw();
}

void ProgressDisplay::chapterFinished() {
    ++done_;
    // The next chapter's start draws the new count; only the last one draws its own.
    if (style_ == Style::Terminal) {
        if (done_ == total_) redraw();
    } else if (style_ == Style::Plain) {
        const ProgressFigures now = figures();
        const int tenths = percentDone(now) / 10;
        if (tenths > tenthsShown_ || done_ == total_) {
            tenthsShown_ = tenths;
            out_ << (plainProgressLine(now) + '\n') << std::flush;
        }
    }
}

void ProgressDisplay::refresh() {
    if (style_ == Style::Terminal && lineOpen_) redraw();
}

void ProgressDisplay::endPass() {
    if (lineOpen_) out_ << '\n' << std::flush;
    lineOpen_ = false;
    inPass_ = false;
    waitUntil_ = {};
}

void ProgressDisplay::interject(std::string_view line) {
    if (!lineOpen_) {
        out_ << (std::string(line) + '\n') << std::flush;
        return;
    }
    out_ << ('\r' + std::string(line) + "\x1b[K\n") << std::flush;
    redraw();
}

ProgressFigures ProgressDisplay::figures() const {
    return {done_, total_, std::chrono::steady_clock::now() - started_};
}

void ProgressDisplay::redraw() {
    // The last column is left free: writing into it makes some terminals wrap at once.
    const std::size_t columns = columns_();
    const std::size_t usable = columns > 1 ? columns - 1 : 1;
    // Back to the line's start, the new text, then the rest of the old one cleared: one write,
    // so the line never shows half drawn.
    const auto now = std::chrono::steady_clock::now();
    const bool waiting = now < waitUntil_;
    std::string line;
    if (!inPass_) {
        line =
            fitToWidth(waiting ? waitNotice(waitPass_, waitUntil_ - now) : std::string(), usable);
    } else {
        // The notice stands where the title would until the wait is over.
        line = terminalProgressLine(
            figures(), waiting ? waitNotice(waitPass_, waitUntil_ - now) : currentTitle_, usable);
    }
    out_ << ('\r' + line + "\x1b[K") << std::flush;
    lineOpen_ = true;
}

}  // namespace zanbo
