#include "cli/display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbo {
namespace {

TEST(DisplayWidthTest, CountsTerminalColumns) {
    struct Case {
        std::string text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", 0},         {"abc 12", 6},     {"第12章", 6}, {"，。！", 6},  // full-width punctuation
        {"\u3000", 2},                                                     // the full-width blank
        {"ｱ", 1},                                                          // half-width katakana
        {"e\u0301", 1},                      // a combining accent takes no column
        {"a\u200Bb", 2},                     // a zero-width space takes none
        {"\xE4\xB8", 1},                     // a cut-off character shows as one replacement
        {"\xFF", 1},     {"\U00020000", 2},  // outside the basic plane
    };
    for (const Case& test : cases) {
        EXPECT_EQ(displayWidth(test.text), test.width) << test.text;
    }
}

TEST(DisplayWidthTest, FitsTextIntoColumnsAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"第12章 天地", 20, "第12章 天地"},
        {"第12章 天地", 11, "第12章 天地"},
        {"第12章 天地", 10, "第12章 天…"},
        {"第12章 天地", 9, "第12章 …"},  // the wide character does not fit beside "…"
        {"第12章 天地", 1, "…"},
        {"第12章 天地", 0, ""},
        {"abcdef", 4, "abc…"},
    };
    for (const Case& test : cases) {
        const std::string fitted = fitToWidth(test.text, test.columns);
        EXPECT_EQ(fitted, test.fitted) << test.text << " in " << test.columns;
        EXPECT_LE(displayWidth(fitted), test.columns);
    }
}

}  // namespace
}  // namespace zanbo
