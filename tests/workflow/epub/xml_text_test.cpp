/*
 * Tests the text helpers used when writing EPUB markup. xmlEscaped escapes the five XML markup
 * characters and drops control characters: C0 except tab, CR and LF, DEL, and C1 (U+0080 to
 * U+009F). It keeps other non-ASCII text such as the no-break space. displayTitle decodes a GBK
 * title to UTF-8, trims blanks and drops controls, and returns the fallback only when nothing is
 * left.
 */
#include "workflow/epub/xml_text.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace zanbo {
namespace {

TEST(XmlTextTest, EscapesMarkupAndLeavesOutControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The C0 case is built with an explicit length of 9, so its NUL byte reaches xmlEscaped and
    // must be dropped too. Only the ESC byte goes; "[2J" stays as text. An existing entity is
    // escaped again, so "&amp;" becomes "&amp;amp;".
    const Case cases[] = {
        {"plain", "天地玄黄 abc", "天地玄黄 abc"},
        {"markup", "& < > \" '", "&amp; &lt; &gt; &quot; &apos;"},
        {"entity stays text", "&amp;", "&amp;amp;"},
        {"C0 controls",
         std::string("a\x01"
                     "b\x1b[2J\x00"
                     "c",
                     9),
         "ab[2Jc"},
        {"tab and line ends stay", "a\tb\r\nc", "a\tb\r\nc"},
        {"DEL",
         "a\x7f"
         "b",
         "ab"},
        {"C1 controls",
         "a\xC2\x80"
         "b\xC2\x9F"
         "c",
         "abc"},
        {"no-break space stays",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"empty", "", ""},
    };
    // The case name is printed with a failure, so a failing row is easy to find.
    for (const Case& c : cases) {
        EXPECT_EQ(xmlEscaped(c.text), c.expected) << c.name;
    }
}

TEST(XmlTextTest, DisplayTitleIsCleanUtf8OrTheFallback) {
    struct Case {
        const char* name;
        std::string gbkTitle;
        std::string expected;
    };
    // Trimmed blanks include the ideographic space U+3000 and the tab. displayTitle does not
    // escape markup. An incomplete GBK byte 0x81 becomes U+FFFD (EF BF BD), which counts as
    // content, so the fallback is not used.
    const Case cases[] = {
        {"kept", utf8ToGbk("第1章 开端"), "第1章 开端"},
        {"surrounding blanks", utf8ToGbk("　 第2章\t "), "第2章"},
        {"controls", utf8ToGbk("第3章\x1b[2J"), "第3章[2J"},
        {"markup is left to the writer", "<b>&</b>", "<b>&</b>"},
        {"empty", "", "fallback"},
        {"blanks only", utf8ToGbk("　 \r\n"), "fallback"},
        {"controls only", "\x01\x02", "fallback"},
        {"invalid GBK", "\x81", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayTitle(c.gbkTitle, "fallback"), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zanbo
