/*
 * Tests the EPUB content page builders. chapterPage turns GBK text into escaped paragraphs under a
 * heading, titlePage names the author and source only when known, and styleSheet supplies the
 * paragraph indent. Checks look for fragments in the generated markup.
 */
#include "workflow/epub/content_pages.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace zanbo {
namespace {

// The page's body between its heading and its end.
std::string bodyAfterHeading(const std::string& page) {
    // Six is the length of the closing heading tag plus its newline, so the slice starts right
    // after it; a page without either marker gives a sentinel no case expects.
    const std::size_t start = page.find("</h1>\n");
    const std::size_t end = page.find("</body>");
    if (start == std::string::npos || end == std::string::npos) return "(no body)";
    return page.substr(start + 6, end - start - 6);
}

TEST(ContentPagesTest, EachLineIsAParagraphAndItsIndentBecomesTheStyleSheets) {
    struct Case {
        const char* name;
        std::string text;  // UTF-8, converted to GBK
        std::string body;
    };
    // Leading spaces, ideographic spaces and tabs are dropped because the style sheet indents. A
    // line with no indent gets class flush. Blank and control-only lines vanish, and text with no
    // visible line gets the missing-content paragraph.
    const Case cases[] = {
        {"the kept layout", "    甲\r\n  乙", "  <p>甲</p>\n  <p>乙</p>\n"},
        {"no indent", "甲\r\n  乙", "  <p class=\"flush\">甲</p>\n  <p>乙</p>\n"},
        {"ideographic and tab indents", "　　甲\n\t乙", "  <p>甲</p>\n  <p>乙</p>\n"},
        {"blank lines and trailing blanks", "  甲  \r\n\r\n   \r\r  乙　",
         "  <p>甲</p>\n  <p>乙</p>\n"},
        {"markup and controls", "  <i>&</i>\x01\x1b", "  <p>&lt;i&gt;&amp;&lt;/i&gt;</p>\n"},
        {"a line of controls", "  甲\r\n\x01\x02\r\n  乙", "  <p>甲</p>\n  <p>乙</p>\n"},
        {"empty", "", "  <p class=\"missing\">本章内容缺失。</p>\n"},
        {"blanks only", "  \r\n　", "  <p class=\"missing\">本章内容缺失。</p>\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bodyAfterHeading(chapterPage("第1章", utf8ToGbk(c.text))), c.body) << c.name;
    }
}

TEST(ContentPagesTest, TitleIsTheHeadingAndThePagesTitleEscaped) {
    const std::string page = chapterPage("第1章 <\"&'>", utf8ToGbk("  甲"));

    // The title element and the heading both escape all five markup characters, quotes included.
    EXPECT_NE(page.find("<title>第1章 &lt;&quot;&amp;&apos;&gt;</title>"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<h1>第1章 &lt;&quot;&amp;&apos;&gt;</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"style.css\""), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(ContentPagesTest, TitlePageNamesAuthorAndSourceWhenKnown) {
    EpubContents book{.title = "书&名", .author = "作<者", .source = "http://127.0.0.1/?a=1&b=2"};
    const std::string page = titlePage(book);
    EXPECT_NE(page.find("<h1>书&amp;名</h1>"), std::string::npos) << page;
    EXPECT_NE(page.find("作者：作&lt;者"), std::string::npos) << page;
    EXPECT_NE(page.find("来源：http://127.0.0.1/?a=1&amp;b=2"), std::string::npos) << page;

    // Clearing the author removes the whole author line, not just its value.
    book.author.clear();
    EXPECT_EQ(titlePage(book).find("作者："), std::string::npos);
}

TEST(ContentPagesTest, StyleSheetIndentsParagraphsWithoutFonts) {
    const std::string_view style = styleSheet();
    EXPECT_NE(style.find("text-indent: 2em"), std::string_view::npos);
    EXPECT_EQ(style.find("font-face"), std::string_view::npos);
}

}  // namespace
}  // namespace zanbo
