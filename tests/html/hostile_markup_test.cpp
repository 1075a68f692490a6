// HTML to text against markup built to cost a parser time or memory, and against random tag soup:
// no text lost, repeated or reordered, whatever the markup.
#include <gtest/gtest.h>
#include <gumbo.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>

#include "html/html_to_text.h"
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
        {"flex containers and rows, each inside the last",
         repeated("<div style=display:flex><span style=display:table-row>", 50'000) + "x", "x"},
        {"floats, positions and rows on every element",
         numbered("<span style=\"float:left;position:absolute;display:table-row\" id=",
                  ">x<p style=display:inline>y</p><td>", 30'000),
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
    std::vector<std::string_view> soup = {
        "<p>",         "</p>",      "<div>",     "</div>",     "<br />",   "<pre>",
        "</pre>",      "<table>",   "<tr>",      "<td>",       "</td>",    "<th>",
        "<script>",    "</script>", "<style>",   "<!--",       "-->",      "<textarea>",
        "<b>",         "</b>",      "<i>",       "<a href=\"", "\">",      "<svg>",
        "<math>",      "<![CDATA[", "]]>",       "<template>", "<select>", "<option>",
        "<plaintext>", "&nbsp;",    "&#x1F600;", "&#13;",      "&#",       "&amp",
        "\r",          "\n",        " ",         "\t",         "\xD6\xD0", "\xB6\xCE",
        "\x81",        "\x80",      "<",         ">",          "&",        "</",
        "<h2>",        "</h2>",     "<li>",      "<span>",     "</span>",  "<u>",
        "<tbody>",     "<tfoot>",   "<rp>",
    };
    // Styles that move line breaks only: no text may come or go with them.
    const std::vector<std::string_view> layout = {
        "<span style=float:left>",        "<div style=display:flex>",
        "<i style=display:table-row>",    "<b style=display:table-cell>",
        "<p style=display:inline-block>", "<u style=position:absolute>",
        "<s style=display:inline-table>",
    };
    soup.insert(soup.end(), layout.begin(), layout.end());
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
