/*
 * Tests the CSS reading behind element visibility. parseDeclarations turns one declaration block
 * into display, visibility, white-space, float and position settings. appendStyleRules turns a
 * style sheet into selector rules, each with a specificity. Each test runs a table of input and
 * expected output. The describe helper prints rules back as one string, so a single comparison
 * checks rule order, selector shape and specificity together. The last test checks that rule
 * collection stops at its compound-selector limits.
 */
#include "html/css_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbo {
namespace {

// The rows pin down several rules. Property names and values match in any case, and blanks around
// the colon do not count. A later declaration replaces an earlier one unless the earlier was
// !important. Unknown values such as "bogus", "block inline", "flex flex" or "-ms-flexbox" leave
// the earlier value in place, and so does "inherit". Many values fold into fewer settings:
// list-item, table, flow-root and table-caption become Block, while grid and -webkit-box become
// Flex.
TEST(ParseDeclarations, Table) {
    using D = DisplaySetting;
    using V = VisibilitySetting;
    using W = WhiteSpaceSetting;
    const struct {
        std::string_view block;
        DisplaySetting display;
        VisibilitySetting visibility;
        // Defaults to Unset, so rows that test only display and visibility can leave it out.
        WhiteSpaceSetting whiteSpace = W::Unset;
    } cases[] = {
        {"display:none", D::None, V::Unset},
        {" Display : NONE ; color: red", D::None, V::Unset},
        {"display:block", D::Block, V::Unset},
        {"display:none; display:inline", D::Inline, V::Unset},
        {"display:none !important; display:inline", D::None, V::Unset},
        {"display:inherit", D::Unset, V::Unset},
        {"display:inline; display:inherit", D::Inline, V::Unset},
        {"visibility:hidden", D::Unset, V::Hidden},
        {"visibility:collapse", D::Unset, V::Hidden},
        {"visibility:visible;display:flex", D::Flex, V::Visible},
        {"visibility", D::Unset, V::Unset},
        {"", D::Unset, V::Unset},
        {"display:list-item", D::Block, V::Unset},
        {"display:table", D::Block, V::Unset},
        {"display:table-row", D::Row, V::Unset},
        {"display:flow-root", D::Block, V::Unset},
        {"display:table-row-group", D::RowGroup, V::Unset},
        {"display:table-header-group", D::RowGroup, V::Unset},
        {"display:table-caption", D::Block, V::Unset},
        {"display:table-cell", D::Cell, V::Unset},
        {"display:inline-block", D::InlineBlock, V::Unset},
        {"display:inline-table", D::InlineBlock, V::Unset},
        {"display:contents", D::Contents, V::Unset},
        {"display:grid", D::Flex, V::Unset},
        {"display:-webkit-box", D::Flex, V::Unset},
        {"display:inline-flex", D::InlineFlex, V::Unset},
        {"display:inline-grid", D::InlineFlex, V::Unset},
        {"display: Inline   Flex", D::InlineFlex, V::Unset},
        {"display:grid block", D::Flex, V::Unset},
        {"display:inline table", D::InlineBlock, V::Unset},
        {"display:list-item inline", D::InlineBlock, V::Unset},
        {"display:none; display:bogus", D::None, V::Unset},
        {"display:none; display:block inline", D::None, V::Unset},
        {"display:none; display:flex flex", D::None, V::Unset},
        {"display:none; display:-ms-flexbox", D::None, V::Unset},
        {"display:block flow", D::Block, V::Unset},
        {"display:inline flow-root", D::InlineBlock, V::Unset},
        {"display:inline flow", D::Inline, V::Unset},
        {"display:ruby", D::Shown, V::Unset},
        {"display:TABLE-CELL !important; display:block", D::Cell, V::Unset},
        {"white-space:pre", D::Unset, V::Unset, W::Preserve},
        {"white-space:pre-wrap", D::Unset, V::Unset, W::Preserve},
        {"white-space:break-spaces", D::Unset, V::Unset, W::Preserve},
        {"white-space:pre-line", D::Unset, V::Unset, W::PreserveLineBreaks},
        {"white-space:normal", D::Unset, V::Unset, W::Collapse},
        {"white-space:nowrap", D::Unset, V::Unset, W::Collapse},
        {"white-space:pre; white-space:normal", D::Unset, V::Unset, W::Collapse},
        {"white-space:pre !important; white-space:normal", D::Unset, V::Unset, W::Preserve},
        {"white-space:pre; white-space:bogus", D::Unset, V::Unset, W::Preserve},
        {"white-space-collapse:preserve-breaks", D::Unset, V::Unset, W::PreserveLineBreaks},
        {"WHITE-SPACE: Pre-Line", D::Unset, V::Unset, W::PreserveLineBreaks},
    };
    for (const auto& c : cases) {
        // Each failed expectation streams the block, so a failure names the row that caused it.
        const StyleDeclarations declarations = parseDeclarations(c.block);
        EXPECT_EQ(declarations.display, c.display) << c.block;
        EXPECT_EQ(declarations.visibility, c.visibility) << c.block;
        EXPECT_EQ(declarations.whiteSpace, c.whiteSpace) << c.block;
    }
}

// left, right and inline-start all count as Floating. absolute and fixed give OutOfFlow, while
// relative, sticky and static give InFlow. "! important", with a blank after the mark, still takes
// priority over the later static.
TEST(ParseDeclarations, FloatAndPosition) {
    using F = FloatSetting;
    using P = PositionSetting;
    const struct {
        std::string_view block;
        FloatSetting floating;
        PositionSetting position;
    } cases[] = {
        {"float:left", F::Floating, P::Unset},
        {"FLOAT : Right", F::Floating, P::Unset},
        {"float:inline-start", F::Floating, P::Unset},
        {"float:none", F::None, P::Unset},
        {"float:left; float:middle", F::Floating, P::Unset},
        {"float:left !important; float:none", F::Floating, P::Unset},
        {"position:absolute", F::Unset, P::OutOfFlow},
        {"position:fixed", F::Unset, P::OutOfFlow},
        {"position:relative", F::Unset, P::InFlow},
        {"position:sticky", F::Unset, P::InFlow},
        {"position:absolute; position:static", F::Unset, P::InFlow},
        {"position:absolute ! important; position:static", F::Unset, P::OutOfFlow},
        {"position:inherit", F::Unset, P::Unset},
    };
    for (const auto& c : cases) {
        const StyleDeclarations declarations = parseDeclarations(c.block);
        EXPECT_EQ(declarations.floating, c.floating) << c.block;
        EXPECT_EQ(declarations.position, c.position) << c.block;
        // No block here sets display, visibility or white-space. So empty() must be true exactly
        // when neither float nor position came out set.
        EXPECT_EQ(declarations.empty(), c.floating == F::Unset && c.position == P::Unset)
            << c.block;
    }
}

// Each rule read back as "selector{d|v}", the selector as compounds joined by " " or ">".
std::string describe(const std::vector<StyleRule>& rules) {
    std::string out;
    for (const auto& rule : rules) {
        const Selector& selector = rule.selector;
        for (std::size_t i = 0; i < selector.compounds.size(); ++i) {
            // childOf[i - 1] holds the combinator between compound i - 1 and compound i: true
            // prints ">", false prints a descendant blank.
            if (i > 0) out += selector.childOf[i - 1] ? ">" : " ";
            const CompoundSelector& compound = selector.compounds[i];
            // A compound whose tag is GUMBO_TAG_LAST prints as "*", as the class-only and id-only
            // selectors in the table show.
            out += compound.tag == GUMBO_TAG_LAST ? "*" : compound.tagName;
            for (const auto& name : compound.classes) out += "." + name;
            for (const auto& name : compound.ids) out += "#" + name;
        }
        // The specificity counts 10000 per id, 100 per class and 1 per tag. For "P.a.b#c" that is
        // 10000 + 200 + 1 = 10201, and for "div .a > b" it is 1 + 100 + 1 = 102.
        out += "/" + std::to_string(selector.specificity) + ";";
    }
    return out;
}

// The rows show what is kept and dropped. Tag names are lower-cased. A selector list splits into
// separate rules, each with its own specificity. List entries with pseudo-classes, attribute
// selectors, "+" or "~" are dropped while their siblings stay. Rules that set none of the tracked
// properties are dropped. At-rules are skipped together with their blocks. Comments and HTML
// comment markers are ignored, and a brace inside a quoted string does not end a block. A block
// left open at the end still yields its rule.
TEST(AppendStyleRules, Table) {
    const struct {
        const char* name;
        std::string_view css;
        std::string_view expected;
    } cases[] = {
        {"class", ".w{display:none}", "*.w/100;"},
        {"tag, class and id", "P.a.b#c { visibility: hidden }", "p.a.b#c/10201;"},
        {"combinators", "div .a > b{display:none}", "div *.a>b/102;"},
        {"child combinator without spaces", "a>b{display:none}", "a>b/2;"},
        {"universal", "* {display:none}", "*/0;"},
        {"selector list", ".a, #b ,i{display:none}", "*.a/100;*#b/10000;i/1;"},
        {"complex selectors in a list are left out", ".a:hover, [x], a+b, a~b, .b{display:none}",
         "*.b/100;"},
        {"rules that shape nothing are left out", ".a{color:red} .b{display:none}", "*.b/100;"},
        {"rules that set white-space", "pre.a{white-space:normal}", "pre.a/101;"},
        {"rules that float or position", ".a{float:left} .b{position:absolute}",
         "*.a/100;*.b/100;"},
        {"at-rules are skipped with their blocks",
         "@media print{.a{display:none}} @charset 'x'; .b{display:none}", "*.b/100;"},
        {"comments", "/* .a{display:none} */ .b/**/{display:none}", "*.b/100;"},
        {"HTML comment markers", "<!-- .b{display:none} -->", "*.b/100;"},
        {"a brace in a string", ".a{content:'}';display:none} .b{display:none}",
         "*.a/100;*.b/100;"},
        {"an unclosed block", ".a{display:none", "*.a/100;"},
        {"garbage", "}}{{;;@", ""},
    };
    for (const auto& c : cases) {
        std::vector<StyleRule> rules;
        appendStyleRules(c.css, rules);
        EXPECT_EQ(describe(rules), c.expected) << c.name;
    }
}

TEST(AppendStyleRules, StopsAtItsLimits) {
    std::string css;
    // Each of the 1000 rules has two compounds, ".aN" and "b". Getting kMaxCompoundSelectors / 2
    // rules back shows that the limit counts compounds across all rules, not rules.
    for (int i = 0; i < 1000; ++i) css += ".a" + std::to_string(i) + " b{display:none}";
    std::vector<StyleRule> rules;
    appendStyleRules(css, rules);
    EXPECT_EQ(rules.size(), kMaxCompoundSelectors / 2);

    rules.clear();
    // Of an eight-compound selector and a nine-compound selector, only the first becomes a rule.
    appendStyleRules("a b c d e f g h{display:none} a b c d e f g h i{display:none}", rules);
    EXPECT_EQ(rules.size(), 1u);
}

}  // namespace
}  // namespace zanbo
