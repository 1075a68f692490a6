/*
 * Checks the markup tokenizer by turning each input's tokens into one short string and comparing
 * it with a table of expected strings. tokenList calls MarkupTokenizer::next until it returns
 * false. When a start tag's name equals rawTextAfter, it calls readRawText with that name before
 * asking for the next token. The table's raw-text cases depend on that call: what follows the tag
 * comes back as text, up to an end tag of the same name.
 */
#include "html/markup_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbo {
namespace {

// Each token as a short line: T(text), S(name attributes...), E(name), I(ignored), U(unfinished).
std::string tokenList(std::string_view html, std::string_view rawTextAfter = {}) {
    // The tokenizer is built over the view, and next refills the one token object on each call, so
    // the loop keeps no tokens of its own.
    MarkupTokenizer tokens(html);
    MarkupToken token;
    std::string out;
    while (tokens.next(token)) {
        switch (token.kind) {
            case MarkupToken::Kind::Text:
                out += "T(" + std::string(token.source) + ")";
                break;
            case MarkupToken::Kind::StartTag:
                // Names come back in lower case: "<B>" and "</SCRIPT>" show up in the table as b
                // and script.
                out += "S(" + token.name;
                for (const auto& attribute : token.attributes) {
                    // The attribute's name is lowered, but its source is the attribute's whole
                    // original text, name and value. So A=1 prints as a=A=1, and a bare d prints
                    // as d=d.
                    out += " " + attribute.name + "=" + std::string(attribute.source);
                }
                out += token.selfClosing ? "/)" : ")";
                // When rawTextAfter is empty, no case's tag name matches it, so those cases never
                // switch to raw text.
                if (token.name == rawTextAfter) tokens.readRawText(token.name);
                break;
            case MarkupToken::Kind::EndTag:
                out += "E(" + token.name + ")";
                break;
            case MarkupToken::Kind::Ignored:
                out += "I(" + std::string(token.source) + ")";
                break;
            case MarkupToken::Kind::UnfinishedTag:
                out += "U(" + std::string(token.source) + ")";
                break;
        }
    }
    return out;
}

TEST(MarkupTokenizer, Table) {
    const struct {
        const char* name;
        std::string_view html;
        std::string_view rawTextAfter;
        std::string_view expected;
    } cases[] = {
        {"text and tags", "a<B>b</b >c", "", "T(a)S(b)T(b)E(b)T(c)"},
        {"attributes", "<p A=1 b='2>' c=\"3\" d>", "", "S(p a=A=1 b=b='2>' c=c=\"3\" d=d)"},
        {"spaces around =", "<p a = 1>", "", "S(p a=a = 1)"},
        {"self-closing", "<br/><br / >", "", "S(br/)S(br)"},
        {"= opens a name", "<p =x>", "", "S(p =x==x)"},
        {"a lone < is text", "a < b <3", "", "T(a )T(<)T( b )T(<)T(3)"},
        {"comments", "<!---->a<!-->b<!--->c<!-- x --!>d", "",
         "I(<!---->)T(a)I(<!-->)T(b)I(<!--->)T(c)I(<!-- x --!>)T(d)"},
        {"bogus comments", "<!doctype html><?x?></ x></>y", "",
         "I(<!doctype html>)I(<?x?>)I(</ x>)I(</>)T(y)"},
        {"an unfinished comment runs to the end", "<!-- a <b>", "", "I(<!-- a <b>)"},
        {"an unfinished tag", "a<p class=\"x", "", "T(a)U(<p class=\"x)"},
        {"raw text ends at the first end tag of its name", "<script>a</b>'</SCRIPT>'</script>x",
         "script", "S(script)T(a</b>')E(script)T(')E(script)T(x)"},
        {"raw text needs a whole end tag name", "<style>a</styles></style>", "style",
         "S(style)T(a</styles>)E(style)"},
        {"a script inside a script's comment", "<script><!--<script></script>--></script>x",
         "script", "S(script)T(<!--<script></script>-->)E(script)T(x)"},
        {"a script's comment alone hides no end tag", "<script><!--</script>-->", "script",
         "S(script)T(<!--)E(script)T(-->)"},
        {"empty raw text", "<title></title>", "title", "S(title)E(title)"},
    };
    // Every case runs, and its name goes with any failure, so one broken row does not hide the
    // rest.
    for (const auto& c : cases) EXPECT_EQ(tokenList(c.html, c.rawTextAfter), c.expected) << c.name;
}

}  // namespace
}  // namespace zanbo
