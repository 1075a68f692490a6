/*
 * Drives ProgressDisplay into a string stream with a width callback and checks the exact text each
 * style writes. Plain writes whole lines. Terminal redraws a single line led by "\r" and ending
 * with the erase-to-end sequence "\x1b[K". Silent writes nothing for progress or waits, but still
 * writes interjected lines. Calls go startPass, then chapterStarted and chapterFinished for each
 * chapter, then endPass, with startWait, refresh and interject in between. The width is read again
 * at each draw, so changing what the callback returns acts as a resized terminal.
 */
#include "cli/progress_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/display_width.h"

namespace zanbo {
namespace {

// getline drops the separator, and a trailing separator gives no empty last part, while a leading
// one gives an empty first part. So "a\nb\n" splits into two lines, and "\rx" splits into "" and
// "x".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// Each chapter finishes before the next one starts, so the done count rises by one per chapter.
void runPass(ProgressDisplay& display, int chapters) {
    display.startPass(chapters);
    for (int chapter = 1; chapter <= chapters; ++chapter) {
        display.chapterStarted("第" + std::to_string(chapter) + "章 天地玄黄宇宙洪荒日月盈昃");
        display.chapterFinished();
    }
    display.endPass();
}

TEST(ProgressDisplayTest, PlainLinesAtEachTenthCrossedAndAtTheEnd) {
    struct Case {
        int chapters;
        std::vector<std::string> counts;
    };
    // A Plain line appears when the done count crosses a tenth of the total, and at the end. For
    // 25 the tenths are 2.5, 5, 7.5 and so on, so the counts printed are 3, 5, 8, 10, 13 and so
    // on. For 3, every chapter crosses a tenth, which gives three lines rather than ten.
    const Case cases[] = {
        {3, {"1/3", "2/3", "3/3"}},
        {20,
         {"2/20", "4/20", "6/20", "8/20", "10/20", "12/20", "14/20", "16/20", "18/20", "20/20"}},
        {25,
         {"3/25", "5/25", "8/25", "10/25", "13/25", "15/25", "18/25", "20/25", "23/25", "25/25"}},
    };
    for (const Case& test : cases) {
        std::ostringstream out;
        ProgressDisplay display(out, ProgressDisplay::Style::Plain, [] { return 80u; });
        runPass(display, test.chapters);
        const std::vector<std::string> lines = split(out.str(), '\n');
        ASSERT_EQ(lines.size(), test.counts.size()) << out.str();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // rfind with position 0 acts as a starts-with test.
            EXPECT_EQ(lines[i].rfind("已下载 " + test.counts[i] + " ", 0), 0u) << lines[i];
        }
    }
}

TEST(ProgressDisplayTest, TerminalRedrawsOneLineWithinItsWidth) {
    std::ostringstream out;
    std::size_t columns = 50;
    ProgressDisplay display(out, ProgressDisplay::Style::Terminal, [&columns] { return columns; });
    display.startPass(4);
    display.chapterStarted("第1章 天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往");
    display.chapterFinished();
    // The second chapter starts after the width drops, so the last draw must fit 30 columns.
    columns = 30;  // the terminal was narrowed
    display.chapterStarted("第2章 秋收冬藏");
    display.endPass();

    const std::string text = out.str();
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
    const std::vector<std::string> draws = split(text.substr(0, text.size() - 1), '\r');
    ASSERT_EQ(draws.size(), 4u) << text;  // nothing before the first "\r", then three draws
    EXPECT_EQ(draws[0], "");
    for (std::size_t i = 1; i < draws.size(); ++i) {
        const std::string& draw = draws[i];
        ASSERT_GE(draw.size(), 3u);
        EXPECT_EQ(draw.substr(draw.size() - 3), "\x1b[K");
        // The escape sequence is cut off before measuring. Each draw must stay strictly under the
        // width, not merely within it.
        EXPECT_LT(displayWidth(draw.substr(0, draw.size() - 3)), i < 3 ? 50u : 30u) << draw;
    }
    // The last draw counts the one finished chapter, and 1 of 4 is 25%.
    EXPECT_EQ(draws[3].rfind("1/4  25%", 0), 0u) << draws[3];
}

TEST(ProgressDisplayTest, RefreshRedrawsOnlyAnOpenTerminalLine) {
    for (const auto style : {ProgressDisplay::Style::Terminal, ProgressDisplay::Style::Plain,
                             ProgressDisplay::Style::Silent}) {
        std::ostringstream out;
        ProgressDisplay display(out, style, [] { return 80u; });
        // Before startPass, refresh writes nothing in any style.
        display.refresh();
        EXPECT_EQ(out.str(), "") << "no pass yet";
        display.startPass(2);
        display.chapterStarted("第1章");
        const std::string before = out.str();
        display.refresh();
        const std::string redrawn = out.str().substr(before.size());
        if (style == ProgressDisplay::Style::Terminal) {
            // Only Terminal redraws, and since no chapter has finished the count is still 0/2.
            EXPECT_EQ(redrawn.rfind("\r0/2", 0), 0u) << redrawn;
        } else {
            EXPECT_EQ(redrawn, "");
        }
        display.endPass();
        const std::size_t ended = out.str().size();
        display.refresh();
        EXPECT_EQ(out.str().size(), ended) << "nothing once the pass has ended";
    }
}

TEST(ProgressDisplayTest, SilentWritesNothing) {
    std::ostringstream out;
    ProgressDisplay display(out, ProgressDisplay::Style::Silent, [] { return 80u; });
    runPass(display, 5);
    // Silent stays quiet even for a wait.
    display.startWait(1, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    display.endPass();
    EXPECT_EQ(out.str(), "");
}

// A wait says so: a log once, on a line of its own; a terminal's line in place of the title
// during a pass, or on its own between passes.
TEST(ProgressDisplayTest, WaitsAreShownInEveryStyleButSilent) {
    using std::chrono::seconds;
    // Each deadline is taken just before its call, so the seconds left round up to 5.
    const auto inFive = [] { return std::chrono::steady_clock::now() + seconds(5); };
    {
        std::ostringstream out;
        ProgressDisplay display(out, ProgressDisplay::Style::Plain, [] { return 80u; });
        display.startPass(20);
        display.chapterStarted("第1章");
        display.chapterFinished();
        display.startWait(0, inFive());
        display.endPass();
        display.startWait(2, inFive());
        display.endPass();
        // Attempt 0 is the wait the site asks for, and attempt n is the wait before retry n. Each
        // is printed once on its own line, whether during a pass or between passes. The one
        // finished chapter prints no progress line, because 1 of 20 crosses no tenth.
        EXPECT_EQ(out.str(), "站点要求等待 5 秒\n第2次重试前等待 5 秒\n");
    }
    {
        std::ostringstream out;
        ProgressDisplay display(out, ProgressDisplay::Style::Terminal, [] { return 80u; });
        display.startPass(20);
        display.chapterStarted("第1章");
        display.chapterFinished();
        display.startWait(0, inFive());
        display.chapterStarted("第2章");
        // Takes the newest draw, from the last "\r". During a pass it shows the count followed by
        // the wait notice in place of the chapter title.
        const std::string during = out.str().substr(out.str().rfind('\r'));
        EXPECT_EQ(during.rfind("\r1/20", 0), 0u) << during;
        EXPECT_NE(during.find("站点要求等待 5 秒\x1b[K"), std::string::npos) << during;
        display.endPass();
        display.startWait(1, inFive());
        display.refresh();
        display.endPass();
        // Between passes, the previous endPass ended the line with "\n". startWait then draws the
        // notice alone, refresh draws it again, and endPass closes it with "\n".
        const std::string between = out.str().substr(out.str().rfind("\n\r"));
        EXPECT_EQ(between, "\n\r第1次重试前等待 5 秒\x1b[K\r第1次重试前等待 5 秒\x1b[K\n");
    }
}

TEST(ProgressDisplayTest, InterjectedLineStandsOnItsOwnInEveryStyle) {
    const std::string notice = "站点证书不属于 127.0.0.1";
    for (const auto style : {ProgressDisplay::Style::Terminal, ProgressDisplay::Style::Plain,
                             ProgressDisplay::Style::Silent}) {
        std::ostringstream out;
        ProgressDisplay display(out, style, [] { return 60u; });
        display.interject(notice);
        // With no pass open, interject writes the text and a newline in every style, Silent
        // included.
        EXPECT_EQ(out.str(), notice + "\n");
    }
    // Over the redrawn line, which comes back below it.
    std::ostringstream out;
    ProgressDisplay display(out, ProgressDisplay::Style::Terminal, [] { return 60u; });
    display.startPass(2);
    display.chapterStarted("第1章");
    const std::size_t before = out.str().size();
    display.interject(notice);
    const std::string after = out.str().substr(before);
    // During a Terminal pass, the notice overwrites the open line, clears the rest of it and ends
    // it with "\n". The progress line is then drawn again after a "\r".
    EXPECT_EQ(after.rfind("\r" + notice + "\x1b[K\n\r", 0), 0u) << after;
    EXPECT_NE(after.find("第1章"), std::string::npos) << after;
}

}  // namespace
}  // namespace zanbo
