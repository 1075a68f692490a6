#include "html/html_to_text.h"

#include <gtest/gtest.h>
#include <gumbo.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/repeated_markup.h"
#include "text/gbk.h"
#include "text/gbk_best_fit.h"
#include "workflow/paragraph_indents.h"

namespace zanbo {
namespace {

// Every CR in a result begins a "\r\n" pair and every LF ends one.
bool hasOnlyLineBreakPairs(const Text& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

TEST(HtmlToText, Table) {
    const struct {
        const char* name;
        Text fragment;
        Text expected;
    } cases[] = {
        {"the site's chapter shape",
         utf8ToGbk("&nbsp;&nbsp;&nbsp;&nbsp;第一段<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;第二段"),
         utf8ToGbk("    第一段\r\n\r\n    第二段")},
        {"source line breaks after br tags go with the line start",
         utf8ToGbk("\r\n&nbsp;&nbsp;&nbsp;&nbsp;第一段<br />\r\n<br />\n  &nbsp;&nbsp;"
                   "&nbsp;&nbsp;第二段\n"),
         utf8ToGbk("    第一段\r\n\r\n    第二段")},
        {"collapsible white space folds and leaves line ends", "  a \t\r\n b  <br>  c  ",
         "a b\r\nc"},
        {"paragraphs leave one blank line", utf8ToGbk("前<p>一</p><p>二</p>后"),
         utf8ToGbk("前\r\n\r\n一\r\n\r\n二\r\n\r\n后")},
        {"headings and other blocks on lines of their own",
         "<h1>T</h1><div>a<div>b</div>c</div><ul><li>x</li><li>y</li></ul>",
         "T\r\na\r\nb\r\nc\r\nx\r\ny"},
        {"a br next to a block edge adds its own line", "<p>a</p><br>b", "a\r\n\r\n\r\nb"},
        {"line breaks at both ends go", "<br><br>a<br><p></p><br>", "a"},
        {"character references", utf8ToGbk("&amp;&lt;&gt;&quot;&#x4E2D;&#20013;&nbspx&hellip;"),
         utf8ToGbk("&<>\"中中 x…")},
        {"a character GBK lacks", "a&#x1F600;b", "a?b"},
        {"script and style give nothing",
         "a<script>document.write('<p>x</p>');</script>b<style>p{}</style>c", "abc"},
        {"other hidden elements", "a<template>t</template><noscript>n</noscript><title>t</title>b",
         "ab"},
        {"comment", utf8ToGbk("前<!-- 注释 <br> -->后"), utf8ToGbk("前后")},
        {"empty", "", ""},
        {"end tags never opened", "a</div>b</p>c", "ab\r\n\r\nc"},
        {"unclosed tags", "<div>a<b>b<p>c<p>d", "ab\r\n\r\nc\r\n\r\nd"},
        {"pre keeps white space", "x<pre>\n  a \tb\r\n\n c&#13;d  </pre>y",
         "x\r\n  a \tb\r\n\r\n c d  \r\ny"},
        {"table cells and rows",
         "<table><tr><td> a </td><td>b</td></tr><tr><th>c</th></tr></table>", "a\tb\r\nc"},
        {"bytes that are no GBK", "a\xD6 b\x81", "a? b?"},
    };
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_TRUE(hasOnlyLineBreakPairs(text)) << c.name;
    }
}

// What a browser shows of each fragment, by the innerText rules: hidden content left out, line
// breaks by kind of block, characters GBK lacks by their closest GBK form.
TEST(HtmlToText, ReadsAsABrowserShowsIt) {
    const struct {
        const char* name;
        Text fragment;
        Text expected;
    } cases[] = {
        {"hidden attribute", "a<p hidden>b</p>c", "ac"},
        {"inline display:none", "a<span style=\"color:red; display : none\">b</span>c", "ac"},
        {"inline display:none, important and in capitals",
         "a<span style='DISPLAY:None !important'>b</span>c", "ac"},
        {"inline visibility:hidden", "a<span style=\"visibility:hidden\">b</span>c", "ac"},
        {"a visible child of a hidden parent shows, the parent's line breaks do not",
         "<div style=\"visibility:hidden\">a<span style=\"visibility:visible\">b</span>c</div>d",
         "bd"},
        {"nothing shows inside display:none",
         "<div style=\"display:none\">a<span style=\"visibility:visible\">b</span></div>c", "c"},
        {"hidden line breaks and cells",
         "a<br style=display:none>b<span style=visibility:hidden><br></span>c", "abc"},
        {"closed details keeps its summary",
         "<details><summary>S</summary>body<p>more</p></details>after", "S\r\nafter"},
        {"open details shows all", "<details open><summary>S</summary><p>body</p></details>",
         "S\r\n\r\nbody"},
        {"closed details without a summary", "a<details>b</details>", "a"},
        {"a style rule hides by class",
         "<style>.w { display: none }</style>a<span class=\"x w\">b</span>c", "ac"},
        {"rules too complex to apply are ignored",
         "<style>span:first-child{display:none} i + span{display:none} "
         "[class=w]{display:none} span ~ b{display:none}</style><span class=w>b</span><b>c</b>",
         "bc"},
        {"selector lists", "<style>.a, #b {display:none}</style><i class=a>1</i><i id=b>2</i>3",
         "3"},
        {"descendant and child combinators",
         "<style>div .w{display:none} p > b{visibility:hidden}</style>"
         "<div><span><i class=w>x</i></span></div><p><b>y</b><i><b>z</b></i></p>",
         "z"},
        {"tags, classes and ids combined",
         "<style>span.w#k{display:none}</style><span class=w id=k>a</span><span "
         "class=w>b</span><i class=w id=k>c</i>",
         "bc"},
        {"the more specific rule wins, then the later one",
         "<style>i.w{display:inline} .w{display:none} b{display:none} b{display:inline}</style>"
         "<i class=w>a</i><b>b</b>",
         "ab"},
        {"inline style over a rule, a rule over the hidden attribute",
         "<style>.w{display:none} p{display:block}</style><i class=w style=display:inline>a</i>"
         "<p hidden>b</p>",
         "a\r\n\r\nb"},
        {"at-rules and their blocks are ignored",
         "<style>@media screen{.w{display:none}} @import 'x'; .v{display:none}</style>"
         "<i class=w>a</i><i class=v>b</i>",
         "a"},
        {"noscript content left out", "a<noscript>b</noscript>c", "ac"},
        {"paragraphs, headings, lists, quotes and rules",
         "<h1>T</h1><p>a</p><h2>U</h2>b<ul><li>c</li><li>d</li></ul><blockquote>e</blockquote>"
         "<hr>f",
         "T\r\n\r\na\r\n\r\nU\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"tables", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "a\tb\r\nc\td"},
        {"em space indents keep the width of a hanzi", "&emsp;&emsp;\xD5\xFD",
         "\xA1\xA1\xA1\xA1\xD5\xFD"},
        {"en and thin spaces are blanks", "&ensp;a&thinsp;b", " a b"},
        {"copyright, yen and trade mark", "&copy;&yen;&trade;", "?\xA3\xA4TM"},
        {"zero-width characters vanish", "a&#x200B;b&zwj;c&#xFEFF;d&#x2060;e", "abcde"},
        {"zero-width characters at either end leave no line break there",
         "&#x200B;<p>a</p>&#xFEFF;", "a"},
        {"display:block makes lines of inline elements",
         utf8ToGbk("<span style=\"display:block\">块一</span><span style=\"display:block\">块二"
                   "</span>尾"),
         utf8ToGbk("块一\r\n块二\r\n尾")},
        {"list items, tables, rows and flow roots are blocks",
         "a<i style=display:list-item>b</i><i style=display:table>c</i>"
         "<i style=display:table-row>d</i><i style=display:flow-root>e</i>f",
         "a\r\nb\r\nc\r\nd\r\ne\r\nf"},
        {"display from a style rule", "<style>.b{display:block}</style>a<i class=b>b</i>c",
         "a\r\nb\r\nc"},
        {"table-cell separates with a tab",
         "<div><span style=display:table-cell>a</span><span style=display:table-cell>b</span>"
         "</div>c",
         "a\tb\r\nc"},
        {"inline and inline-block make blocks run inline",
         "<div style=display:inline>a</div><h1 style=display:inline-block>b</h1><li "
         "style=display:inline>c</li><p style=display:inline>d</p>e",
         "abcde"},
        {"an inline-block keeps the blanks beside it and drops those inside",
         "abc <span style=display:inline-block> x </span> def", "abc x def"},
        {"an inline display leaves a rule's block",
         "<style>i{display:block}</style>a<i "
         "style=display:inline>b</i>c",
         "abc"},
        {"an image shown as a block", "a<img style=display:block>b", "a\r\nb"},
        {"white-space:pre keeps blanks and line breaks",
         utf8ToGbk("<div style=\"white-space:pre\">甲  乙\n丙</div>"), utf8ToGbk("甲  乙\r\n丙")},
        {"pre-wrap and break-spaces as pre",
         "<span style=white-space:pre-wrap>a  b\nc</span> <span "
         "style=white-space:break-spaces>d  e</span>",
         "a  b\r\nc d  e"},
        {"pre-line keeps line breaks and collapses blanks",
         "<div style=white-space:pre-line>  a \t b  \n  c </div>", "a b\r\nc"},
        {"normal and nowrap collapse, also in a pre",
         "<pre style=white-space:normal>a  b\nc</pre><span style=white-space:nowrap>d  e\nf</span>",
         "a b c\r\nd e f"},
        {"white-space is inherited",
         "<div style=white-space:pre>a  <b>b  c</b><span style=white-space:normal>d  "
         "e</span></div>",
         "a  b  cd e"},
        {"white-space from style rules, inline style over them",
         "<style>.p{white-space:pre} div{white-space:pre}</style><i class=p>a  b</i>"
         "<div style=white-space:normal>c  d</div>",
         "a  b\r\nc d"},
        {"blanks beside an image stay apart", "abc <img src=x.png alt=pic> def", "abc  def"},
        {"an input's value is no text, the blanks beside it stay",
         "a <input value=v> b <input type=HIDDEN value=h> c", "a  b c"},
        {"no textarea content", "a<textarea>text</textarea>b <textarea>\n two\nlines</textarea>",
         "ab "},
        {"no fallback content of media, canvas, object or iframe",
         "a<video>v<p>p</p></video><audio controls>u</audio><canvas>c</canvas>"
         "<object>o</object><iframe>i</iframe>b",
         "ab"},
        {"an audio without controls is not shown at all", "a <audio>u</audio> b", "a b"},
        {"options of a select on lines of their own",
         utf8ToGbk("选<select><option>一</option><option>二</option></select>后"),
         utf8ToGbk("选\r\n一\r\n二\r\n后")},
        {"option groups: the options only",
         "a<select><optgroup label=g><option>x</option></optgroup><option>y</option></select>b",
         "a\r\nx\r\ny\r\nb"},
        {"an option outside a select", "a<option>x</option>b", "a\r\nx\r\nb"},
        {"a button's label runs inline as one box", "a<button> x </button>b", "axb"},
        {"equal weight: the later rule wins, for display and for visibility",
         "<style>.a{display:none} .b{display:inline} .c{visibility:visible} "
         ".d{visibility:hidden}</style><i class=\"b a\">1</i><i class=\"d c\">2</i>3",
         "13"},
    };
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(HtmlToText, ChapterShapeFeedsTheParagraphIndentRule) {
    const Text text = htmlToText(
        utf8ToGbk("&nbsp;&nbsp;&nbsp;&nbsp;第一段<br /><br />&nbsp;&nbsp;&nbsp;&nbsp;第二段"));
    EXPECT_EQ(collapseParagraphIndents(text), utf8ToGbk("    第一段\r\n  第二段"));
}

// Nesting far deeper than a small stack could hold one frame per level for.
TEST(HtmlToText, DeepNestingNeedsNoDeepStack) {
    constexpr int kDepth = 100000;
    struct Job {
        Text fragment;
        Text text;
    } job;
    for (int i = 0; i < kDepth; ++i) job.fragment += "<div>";
    job.fragment += "x";
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        auto& j = *static_cast<Job*>(argument);
        j.text = htmlToText(j.fragment);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(job.text, "x");
}

using test::numbered;
using test::repeated;

// Markup that costs a parser time or memory by the square of its size, at a few hundred KB.
// None may lose or repeat a letter of the text.
TEST(HtmlToText, HostileMarkupKeepsItsText) {
    const struct {
        const char* name;
        Text fragment;
        Text expected;  // empty: only the letters are compared
    } cases[] = {
        {"unclosed formatting reopened in every paragraph",
         "<p>" + numbered("<b id=k", ">", 1998) + "</p>" + repeated("<p>x</p>", 30'000),
         "x" + repeated("\r\n\r\nx", 29'999)},
        {"one tag with distinct attributes", "<p" + numbered(" a", "=1", 60'000) + ">x</p>", "x"},
        {"formatting left open by stray end tags", numbered("<b id=", "></x>", 30'000) + "x", "x"},
        {"formatting left open across tables",
         numbered("<b id=", "><table><td></b></table>", 10'000) + "x", "x"},
        {"misnested formatting in a table",
         "<table>" + numbered("<b id=", "><tr><td><i>x</b>x", 20'000) + "</table>", ""},
        {"foster-parented formatting", "<table>" + numbered("<a id=", "><p>x</a>", 20'000), ""},
        {"nested divs", repeated("<div>", 100'000) + "x", "x"},
        {"nested elements, each styled",
         repeated("<div style=\"white-space:pre;display:inline-block\"><span "
                  "style=\"display:block\">",
                  50'000) +
             "x",
         "x"},
        {"styles on every element",
         numbered("<p style=\"display:table-cell;white-space:pre-line\" id=", ">x<img> ", 30'000),
         ""},
        {"more line breaks than a parse may hold", "<i>" + repeated("a<br>", 500'000),
         "a" + repeated("\r\na", 499'999)},
    };
    for (const auto& c : cases) {
        const Text text = htmlToText(c.fragment);
        if (!c.expected.empty()) {
            EXPECT_EQ(text, c.expected) << c.name;
        } else {
            EXPECT_EQ(std::count(text.begin(), text.end(), 'x'),
                      std::count(c.fragment.begin(), c.fragment.end(), 'x'))
                << c.name;
        }
        EXPECT_TRUE(hasOnlyLineBreakPairs(text)) << c.name;
    }
}

std::string randomPiece(std::mt19937& random, const std::vector<std::string_view>& vocabulary) {
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size());
    const std::size_t k = pick(random);
    if (k < vocabulary.size()) return std::string(vocabulary[k]);
    return std::string(1, static_cast<char>(random()));
}

// The reference for tag soup: the text nodes of gumbo's own tree in document order, outside
// elements that render nothing and form controls, in GBK with every ASCII blank, tab and line
// break removed. A select shows only its options and option groups, an option group only its
// options.
class TextNodes {
public:
    explicit TextNodes(const std::string& utf8) {
        GumboOptions options = kGumboDefaultOptions;
        options.fragment_context = GUMBO_TAG_BODY;
        output_ = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    }
    ~TextNodes() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
    TextNodes(const TextNodes&) = delete;
    TextNodes& operator=(const TextNodes&) = delete;

    Text withoutBlanks() const {
        std::string utf8;
        collect(*output_->root, utf8);
        return withoutAsciiBlanks(utf8ToGbkBestFit(utf8));
    }

    static Text withoutAsciiBlanks(const Text& text) {
        Text out;
        for (char c : text) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
        }
        return out;
    }

private:
    static void collect(const GumboNode& node, std::string& utf8) {
        if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE ||
            node.type == GUMBO_NODE_CDATA) {
            utf8 += node.v.text.text;
            return;
        }
        if (node.type != GUMBO_NODE_ELEMENT) return;
        switch (node.v.element.tag) {
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_TITLE:
            case GUMBO_TAG_SCRIPT:
            case GUMBO_TAG_STYLE:
            case GUMBO_TAG_TEMPLATE:
            case GUMBO_TAG_NOSCRIPT:
            case GUMBO_TAG_IFRAME:
            case GUMBO_TAG_NOEMBED:
            case GUMBO_TAG_NOFRAMES:
            case GUMBO_TAG_DATALIST:
            case GUMBO_TAG_RP:
            case GUMBO_TAG_TEXTAREA:
                return;
            default:
                break;
        }
        const GumboTag tag = node.v.element.tag;
        const GumboVector& children = node.v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto& child = *static_cast<const GumboNode*>(children.data[i]);
            const bool isOption =
                child.type == GUMBO_NODE_ELEMENT && child.v.element.tag == GUMBO_TAG_OPTION;
            const bool isGroup =
                child.type == GUMBO_NODE_ELEMENT && child.v.element.tag == GUMBO_TAG_OPTGROUP;
            if (tag == GUMBO_TAG_SELECT && !isOption && !isGroup) continue;
            if (tag == GUMBO_TAG_OPTGROUP && !isOption) continue;
            collect(child, utf8);
        }
    }

    GumboOutput* output_;
};

// Random tag soup reads as the parser's text nodes, in order: only the white space between
// them differs.
TEST(HtmlToText, RandomTagSoupGivesText) {
    const std::vector<std::string_view> soup = {
        "<p>",         "</p>",      "<div>",     "</div>",     "<br />",   "<pre>",
        "</pre>",      "<table>",   "<tr>",      "<td>",       "</td>",    "<th>",
        "<script>",    "</script>", "<style>",   "<!--",       "-->",      "<textarea>",
        "<b>",         "</b>",      "<i>",       "<a href=\"", "\">",      "<svg>",
        "<math>",      "<![CDATA[", "]]>",       "<template>", "<select>", "<option>",
        "<plaintext>", "&nbsp;",    "&#x1F600;", "&#13;",      "&#",       "&amp",
        "\r",          "\n",        " ",         "\t",         "\xD6\xD0", "\xB6\xCE",
        "\x81",        "\x80",      "<",         ">",          "&",        "</",
        "<h2>",        "</h2>",     "<li>",      "<span>",     "</span>",  "<u>",
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> pieces(0, 600);
    for (int round = 0; round < 3000; ++round) {
        Text fragment;
        const int count = pieces(random);
        for (int i = 0; i < count; ++i) fragment += randomPiece(random, soup);
        const Text text = htmlToText(fragment);
        ASSERT_TRUE(hasOnlyLineBreakPairs(text)) << round;
        ASSERT_FALSE(text.starts_with("\r\n") || text.ends_with("\r\n")) << round;
        ASSERT_EQ(TextNodes::withoutAsciiBlanks(text),
                  TextNodes(gbkToUtf8(fragment)).withoutBlanks())
            << round << ": " << fragment;
    }
}

// A leading comment changes no text but takes a fragment past the shortcut for plain chapters,
// through the parser; both ways must agree. Half the fragments hold one piece that the
// shortcut must leave to the parser.
TEST(HtmlToText, PlainChaptersReadAsTheParserReadsThem) {
    const std::vector<std::string_view> plain = {
        "\xB5\xDA", "\xD2\xBB", "\xA1\xA1", "\x80",    "\xFF",   "\x81\x20", "a",
        "Z",        " ",        "\t",       "\r",      "\n",     "\r\n",     ">",
        "\"",       "&nbsp;",   "&amp;",    "&lt;",    "&gt;",   "&quot;",   "<br />",
        "<br>",     "<BR/>",    "<br\n/>",  "<br / >", "<br/ >",
    };
    const std::vector<std::string_view> parserOnly = {
        "&nbsp", "&", "<", "<br", "<b>", "</br>", "<br/x>", "&#160;", "&nbsp;&", "\x0C", "\x01",
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pieces(0, 200);
    for (int round = 0; round < 3000; ++round) {
        Text fragment;
        const int count = pieces(random);
        for (int i = 0; i < count; ++i) {
            fragment +=
                plain[std::uniform_int_distribution<std::size_t>(0, plain.size() - 1)(random)];
        }
        if (round % 2 == 1) {
            const auto at = std::uniform_int_distribution<std::size_t>(0, fragment.size())(random);
            const auto piece = parserOnly[std::uniform_int_distribution<std::size_t>(
                0, parserOnly.size() - 1)(random)];
            fragment.insert(at, piece);
        }
        ASSERT_EQ(htmlToText(fragment), htmlToText("<!---->" + fragment)) << fragment;
    }
}

}  // namespace
}  // namespace zanbo
