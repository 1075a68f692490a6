#include "text/text_search.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

struct FindCase {
    const char* name;
    std::string_view text;
    std::string_view pattern;
    int from;
    int expected;
};

TEST(FindText, Table) {
    const FindCase cases[] = {
        {"found", "abcb", "b", 1, 2},
        {"from skips earlier match", "abcb", "b", 3, 4},
        {"from past the end", "abc", "b", 4, kNotFound},
        {"from below one counts as one", "abc", "a", -5, 1},
        {"from zero counts as one", "abc", "a", 0, 1},
        {"empty pattern is found at one", "abc", "", 3, 1},
        {"empty pattern in an empty range", "abc", "", 4, kNotFound},
        {"empty text", "", "", 1, kNotFound},
        {"pattern longer than text", "ab", "abc", 1, kNotFound},
        {"case counts", "ABC", "abc", 1, kNotFound},
        {"no match at a trail byte", "\xB0\x41\x41", "\x41", 1, 3},
        {"characters count from the range start", "\xB0\x41\x41", "\x41", 2, 2},
        {"match at a lead byte that ends the text", "x\x80", "\x80", 1, 2},
        {"lead byte ends the text", "x\x80", "y", 1, kNotFound},
        {"two-byte pattern", "a\xD5\xDF", "\xD5\xDF", 1, 2},
        {"pattern inside a character pair", "\xB0\xD5\xDF\xA3\xBA", "\xD5\xDF\xA3\xBA", 1,
         kNotFound},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(findText(c.text, c.pattern, c.from), c.expected) << c.name;
    }
}

TEST(ReplaceText, ReplacesEveryOccurrenceWithoutRescanning) {
    EXPECT_EQ(replaceText("aXbXc", "X", "YY"), "aYYbYYc");
    EXPECT_EQ(replaceText("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(replaceText("\xB0X X", "X", "-"), "\xB0X -");
    EXPECT_EQ(replaceText("abc", "", "-"), "abc");
}

}  // namespace
}  // namespace zanbo
