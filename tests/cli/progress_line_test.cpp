/*
 * Checks the formatting helpers the progress display builds on: percentDone and clockTime, the
 * waitNotice text, and the plain and terminal progress lines made from ProgressFigures with done,
 * total and elapsed time. Each expected string is exact, so the spacing and the Chinese labels are
 * part of what is tested.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/display_width.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, PercentAndClockTime) {
    EXPECT_EQ(percentDone({.done = 0, .total = 3}), 0);
    EXPECT_EQ(percentDone({.done = 2, .total = 3}), 66);
    EXPECT_EQ(percentDone({.done = 3, .total = 3}), 100);
    // 0 of 0 counts as complete, 100, rather than dividing by zero. 2 of 3 truncates 66.7 to 66.
    EXPECT_EQ(percentDone({.done = 0, .total = 0}), 100);
    EXPECT_EQ(clockTime(0s), "0:00");
    // Truncates to whole seconds, so 59.9 s shows as 0:59. Hours appear only past 59:59, and a
    // negative time clamps to 0:00.
    EXPECT_EQ(clockTime(59s + 900ms), "0:59");
    EXPECT_EQ(clockTime(754s), "12:34");
    EXPECT_EQ(clockTime(3600s + 62s), "1:01:02");
    EXPECT_EQ(clockTime(-5s), "0:00");
}

TEST(ProgressLineTest, WaitNoticeRoundsTheSecondsLeftUp) {
    // Seconds round up, so 400 ms shows 1 and 3900 ms shows 4, while a past deadline shows 0.
    // Attempt 0 gives the site's wait text, and a higher attempt names the retry.
    EXPECT_EQ(waitNotice(0, 60s), "站点要求等待 60 秒");
    EXPECT_EQ(waitNotice(0, 400ms), "站点要求等待 1 秒");
    EXPECT_EQ(waitNotice(0, -2s), "站点要求等待 0 秒");
    EXPECT_EQ(waitNotice(1, 2s), "第1次重试前等待 2 秒");
    EXPECT_EQ(waitNotice(2, 3900ms), "第2次重试前等待 4 秒");
}

TEST(ProgressLineTest, PlainLineGivesCountsPercentElapsedAndTimeLeft) {
    struct Case {
        ProgressFigures figures;
        std::string line;
    };
    // Time left follows the rate so far: 10 chapters in 20 s is 2 s each, and the 40 still to
    // fetch take 80 s, or 1:20. With nothing done there is no rate yet, so it shows --:--.
    const Case cases[] = {
        {{.done = 0, .total = 50, .elapsed = 0s}, "已下载 0/50   0%  已用 0:00  剩余 --:--"},
        {{.done = 10, .total = 50, .elapsed = 20s}, "已下载 10/50  20%  已用 0:20  剩余 1:20"},
        {{.done = 50, .total = 50, .elapsed = 100s}, "已下载 50/50 100%  已用 1:40  剩余 0:00"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(plainProgressLine(test.figures), test.line);
    }
}

TEST(ProgressLineTest, TerminalLineFitsItsWidthAndShortensTheTitleFirst) {
    const ProgressFigures figures{.done = 120, .total = 400, .elapsed = 60s};
    const std::string title = "第121章 天地玄黄宇宙洪荒日月盈昃辰宿列张";
    const std::string wide = terminalProgressLine(figures, title, 200);
    // 120 chapters in 60 s is 2.0 per second, and the 280 left at that rate take 140 s, or 2:20.
    EXPECT_EQ(wide, "120/400  30%  2.0章/秒  已用 1:00  剩余 2:20  " + title);

    for (std::size_t columns : {79u, 60u, 52u, 40u, 20u, 5u, 1u}) {
        const std::string line = terminalProgressLine(figures, title, columns);
        EXPECT_LE(displayWidth(line), columns) << line;
        // From 8 columns up the line must still start with the count. Below that it only has to
        // fit.
        EXPECT_EQ(line.rfind(columns >= 8 ? "120/400" : "", 0), 0u) << line;
    }
    const std::string narrow = terminalProgressLine(figures, title, 60);
    EXPECT_EQ(narrow.rfind("120/400  30%  2.0章/秒  已用 1:00  剩余 2:20  第121章", 0), 0u)
        << narrow;
    EXPECT_NE(narrow.find("…"), std::string::npos) << narrow;
}

}  // namespace
}  // namespace zanbo
