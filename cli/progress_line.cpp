/*
 * Turns the figures of a pass over the chapters into text: a terminal line fitted to a width, a
 * plain log line, a wait notice, and the clock and percent parts they share. The rate is chapters
 * done over seconds elapsed, and time left is chapters remaining over that rate, so the estimate
 * assumes the pace so far holds. Widths are counted with displayWidth, so each Chinese character
 * takes two columns.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "cli/display_width.h"

namespace zanbo {
namespace {

using Seconds = std::chrono::duration<double>;

double chaptersPerSecond(const ProgressFigures& figures) {
    const double seconds = Seconds(figures.elapsed).count();
    // No time elapsed gives a rate of 0, not a division by zero.
    return seconds > 0 ? figures.done / seconds : 0.0;
}

// Unknown until the first chapter is done.
std::string timeLeft(const ProgressFigures& figures) {
    // A finished pass shows 0:00 left.
    if (figures.done >= figures.total) return clockTime({});
    const double rate = chaptersPerSecond(figures);
    if (figures.done <= 0 || rate <= 0) return "--:--";
    // Example: 30 of 120 done in 60 seconds is 0.5 a second, so the 90 left take 180 seconds,
    // shown as "3:00".
    const Seconds left((figures.total - figures.done) / rate);
    return clockTime(std::chrono::duration_cast<std::chrono::steady_clock::duration>(left));
}

std::string counts(const ProgressFigures& figures) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d %3d%%", figures.done, figures.total,
                  percentDone(figures));
    return text;
}

std::string rate(const ProgressFigures& figures) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f章/秒", chaptersPerSecond(figures));
    return text;
}

}  // namespace

int percentDone(const ProgressFigures& figures) {
    if (figures.total <= 0) return 100;
    // Multiplied as long long, so done * 100 cannot overflow int; 7 of 9 gives 77.
    return static_cast<int>(static_cast<long long>(figures.done) * 100 / figures.total);
}

std::string clockTime(std::chrono::steady_clock::duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // A negative duration shows as "0:00".
    const long long total = seconds < 0 ? 0 : seconds;
    char text[32];
    if (total >= 3600) {
        // Example: 3725 seconds gives "1:02:05".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string terminalProgressLine(const ProgressFigures& figures, std::string_view chapterTitle,
                                 std::size_t columns) {
    const std::string figuresPart = counts(figures) + "  " + rate(figures) + "  已用 " +
                                    clockTime(figures.elapsed) + "  剩余 " + timeLeft(figures);
    const std::size_t used = displayWidth(figuresPart);
    // The title gets what is left; a title squeezed below a few columns says nothing.
    constexpr std::size_t kGap = 2;
    constexpr std::size_t kShortestTitle = 4;
    // When fewer than four columns would remain for the title after the gap, or there is no title,
    // the figures alone are cut to fit.
    if (chapterTitle.empty() || used + kGap + kShortestTitle > columns) {
        return fitToWidth(figuresPart, columns);
    }
    return figuresPart + std::string(kGap, ' ') + fitToWidth(chapterTitle, columns - used - kGap);
}

std::string waitNotice(int retryPass, std::chrono::steady_clock::duration left) {
    const long long seconds =
        std::max<long long>(std::chrono::ceil<std::chrono::seconds>(left).count(), 0);
    if (retryPass <= 0) return "站点要求等待 " + std::to_string(seconds) + " 秒";
    return "第" + std::to_string(retryPass) + "次重试前等待 " + std::to_string(seconds) + " 秒";
}

std::string plainProgressLine(const ProgressFigures& figures) {
    return "已下载 " + counts(figures) + "  已用 " + clockTime(figures.elapsed) + "  剩余 " +
           timeLeft(figures);
}

}  // namespace zanbo
