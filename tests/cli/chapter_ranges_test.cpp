/*
 * Checks that chapter ranges typed by a reader parse into a set of one-based positions. Each case
 * is read against a list of 12: chosenOf asks contains about every position, and chosenWithin and
 * reachesBeyond must agree with what it finds. Text that is empty or malformed must give no ranges
 * and a non-empty error.
 */
#include "cli/chapter_ranges.h"

#include <gtest/gtest.h>

#include <vector>

namespace zanbo {
namespace {

// Asks contains about positions 1 to count in order, so the result is ascending and free of
// repeats even when ranges overlap; "4-6,5-7" gives 4, 5, 6, 7.
std::vector<int> chosenOf(const ChapterRanges& ranges, int count) {
    std::vector<int> chosen;
    for (int position = 1; position <= count; ++position) {
        if (ranges.contains(position)) chosen.push_back(position);
    }
    return chosen;
}

TEST(ChapterRangesTest, ReadersRangesChooseTheirPositions) {
    struct Case {
        const char* text;
        std::vector<int> chosen;  // of a list of 12
        bool beyond;              // of a list of 12
    };
    const Case cases[] = {
        {"7", {7}, false},
        {"1-3", {1, 2, 3}, false},
        {"10-", {10, 11, 12}, false},
        {"-2", {1, 2}, false},
        {"1-2,11-12", {1, 2, 11, 12}, false},
        {" 3 - 4 , 6 ", {3, 4, 6}, false},
        {"5-5", {5}, false},
        {"4-6,5-7", {4, 5, 6, 7}, false},
        {"9-1,", {}, false},
        {"11-20", {11, 12}, true},
        {"13-", {}, true},
        {"99999999999999999999", {}, true},
        {"1-99999999999999999999", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true},
    };
    for (const Case& c : cases) {
        const ChapterRanges::Parsed parsed = ChapterRanges::parse(c.text);
        // A case that chooses nothing and reaches nothing past 12 stands for text that must not
        // parse, such as "9-1,". "13-" also chooses nothing but does parse, and its beyond flag
        // tells the two apart.
        if (c.chosen.empty() && !c.beyond) {
            EXPECT_FALSE(parsed.ranges) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.ranges) << c.text << ": " << parsed.error;
        EXPECT_EQ(chosenOf(*parsed.ranges, 12), c.chosen) << c.text;
        // The count must match the listed positions: "11-20" chooses 2 of the 12 while also
        // reaching beyond them.
        EXPECT_EQ(parsed.ranges->chosenWithin(12), static_cast<int>(c.chosen.size())) << c.text;
        EXPECT_EQ(parsed.ranges->reachesBeyond(12), c.beyond) << c.text;
    }
}

TEST(ChapterRangesTest, EmptyOrMalformedRangesSayWhatIsWrong) {
    for (const char* text :
         {"",      " ",   ",", "1,",  ",1",  "1,,2", "0",   "0-3", "-",  "--3",
          "1-2-3", "5-3", "a", "1-b", "3.5", "+3",   "1 2", "１",  "-0", "1\n"}) {
        const ChapterRanges::Parsed parsed = ChapterRanges::parse(text);
        EXPECT_FALSE(parsed.ranges) << "'" << text << "'";
        EXPECT_FALSE(parsed.error.empty()) << "'" << text << "'";
    }
}

}  // namespace
}  // namespace zanbo
