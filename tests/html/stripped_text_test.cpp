/*
 * Checks appendStrippedText, which writes the text that markup shows into a TextLayout. Blocks,
 * paragraphs, rows and line breaks become \r\n line ends. Script, style, title and textarea
 * content is dropped, xmp content is kept, and plaintext runs on to the end. The second test feeds
 * markup long enough to be parsed in pieces.
 */
#include "html/stripped_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbo {
namespace {

std::string strippedText(std::string_view html) {
    TextLayout text(html.size());
    appendStrippedText(html, text);
    // finish is called on an rvalue, so the layout is not used after its text is taken.
    return std::move(text).finish();
}

TEST(StrippedText, Table) {
    const struct {
        const char* name;
        std::string_view html;
        std::string_view expected;
    } cases[] = {
        {"paragraphs", "a<p>b</p>c", "a\r\n\r\nb\r\n\r\nc"},
        {"blocks and line breaks", "<div>a</div><h1>b</h1>c<br>d", "a\r\nb\r\nc\r\nd"},
        {"inline markup goes, references stay", "<b class=x>a&amp;b</b>&lt;i&gt;", "a&b<i>"},
        {"cells", "<table><tr><td>a<td>b<tr><td>c</table>", "a b\r\nc"},
        {"hidden raw text", "a<script>x<p>y</script><style>p{}</style><title>t</title>b", "ab"},
        {"shown raw text", "<xmp><b>&amp;</xmp>x", "<b>&amp;\r\nx"},
        {"a textarea's text is its value, not shown", "a<textarea><i>&amp;</textarea>b", "ab"},
        {"options on lines of their own", "<select><option>a<option>b</select>", "a\r\nb"},
        {"comments", "a<!-- <p> -->b", "ab"},
        {"plaintext runs to the end", "a<plaintext></plaintext><p>&", "a\r\n</plaintext><p>&"},
    };
    for (const auto& c : cases) EXPECT_EQ(strippedText(c.html), c.expected) << c.name;
}

// Pieces are parsed one by one; the text reads on across their seams.
TEST(StrippedText, LongMarkupReadsAcrossPieces) {
    std::string html, expected;
    for (int i = 0; i < 100'000; ++i) {
        html += "<span>w" + std::to_string(i) + "</span> <br>";
        // The first word has nothing before it. Each later word follows the br that closed the
        // previous entry as one \r\n, and the space before the br adds nothing.
        expected += (i ? "\r\nw" : "w") + std::to_string(i);
    }
    EXPECT_EQ(strippedText(html), expected);
}

}  // namespace
}  // namespace zanbo
