#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/gbk.h"

namespace zanbo {
namespace {

TEST(TerminalTextTest, ControlCharactersBecomeQuestionMarks) {
    struct Case {
        std::string text;
        std::string printable;
    };
    const Case cases[] = {
        {"第1章 天地", "第1章 天地"},
        {"red\x1b[31mtitle", "red?[31mtitle"},
        {"bell\a tab\t nul" + std::string(1, '\0') + "end", "bell? tab? nul?end"},
        {"a\x7f"
         "b",
         "a?b"},
        {"c1 \xC2\x9B"
         "2J",
         "c1 ?2J"},                      // U+009B, the one-character escape sequence
        {"cut \xE5\xA4", "cut \uFFFD"},  // ill-formed UTF-8
        {"\xFF", "\uFFFD"},
        {"\u00A0\u3000", "\u00A0\u3000"},  // blanks are printable
    };
    for (const Case& test : cases) {
        EXPECT_EQ(printableText(test.text), test.printable) << test.text;
    }
}

TEST(TerminalTextTest, MessagesBecomeLinesOfPrintableUtf8) {
    EXPECT_EQ(printableMessage(utf8ToGbk("书名：玄黄纪\r\n作者：洪荒客")),
              "书名：玄黄纪\n作者：洪荒客");
    EXPECT_EQ(printableMessage(utf8ToGbk("书名：\r\n作者：")), "书名：\n作者：");
    EXPECT_EQ(printableMessage(utf8ToGbk("a\rb\nc\r\n")), "a?b?c\n");
    EXPECT_EQ(printableLine(utf8ToGbk("第2章\r\n")), "第2章??");
    EXPECT_EQ(printableLine("\x81"), "\uFFFD");  // a lone GBK lead byte
}

}  // namespace
}  // namespace zanbo
