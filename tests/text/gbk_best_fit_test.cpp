#include "text/gbk_best_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace zanbo {
namespace {

TEST(Utf8ToGbkBestFit, Table) {
    const struct {
        const char* name;
        std::string_view from;
        std::string_view to;
    } cases[] = {
        {"ascii and hanzi", "abc \u4E2D\u6587", "abc \xD6\xD0\xCE\xC4"},
        {"em spaces keep the width of a hanzi", "\u2003\u2003\u4E00", "\xA1\xA1\xA1\xA1\xD2\xBB"},
        {"no-break, en, thin and hair spaces are blanks", "\u00A0\u2002\u2004\u2009\u200Ax",
         "     x"},
        {"zero-width characters vanish", "a\u200B\u200C\u200D\u2060\uFEFFb", "ab"},
        {"trade mark by its compatibility form", "\u2122", "TM"},
        {"ligature by its compatibility form", "\uFB01", "fi"},
        {"superscript two", "\u00B2", "2"},
        {"a square unit longer than two bytes", "\u3392\u3392", "MHzMHz"},
        {"yen by the fallback mapping", "\u00A5", "\xA3\xA4"},
        {"copyright has no close character", "\u00A9", "?"},
        {"a compatibility form that GBK lacks", "\u00BD", "?"},
        {"emoji", "a\U0001F600b", "a?b"},
        {"characters GBK holds stay", "\u2460\uFF5E\u3000\u2014",
         "\xA2\xD9\xA1\xAB\xA1\xA1\xA1\xAA"},
        {"malformed", "a\xE4\xB8z\xC0\xAF", "a?z??"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToGbkBestFit(c.from), c.to) << c.name;
}

// The page decoding keeps its own rule.
TEST(Utf8ToGbkBestFit, PageDecodingKeepsQuestionMarks) {
    EXPECT_EQ(utf8ToGbk("\u2003\u2122\u00A5\u00A0"), "??? ");
}

TEST(Utf8ToGbkBestFit, LongTextWithManyReplacements) {
    std::string from, to;
    for (int i = 0; i < 50'000; ++i) {
        from += "\u3392\u00A9\u4E00";
        to += "MHz?\xD2\xBB";
    }
    EXPECT_EQ(utf8ToGbkBestFit(from), to);
}

}  // namespace
}  // namespace zanbo
