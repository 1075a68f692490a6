/*
 * Tests VisibilityResolver, which decides for each element whether it is displayed, visible and
 * out of flow. The inputs are style rules, inline style, the hidden attribute and the parent's
 * visibility. The helper parses a fragment and walks it depth first. For each element it calls
 * resolve, then enter, then recurses into the children, then calls leave. Its output is one short
 * code per element with an id, so a whole tree's outcome compares as one string.
 */
#include "html/element_visibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/body_fragment.h"

namespace zanbo {
namespace {

// Walks the tree of `html` depth first and lists, for every element with an id, whether it
// is displayed ("d") or not ("-") and visible ("v") or not ("-"), and "o" when it is out of
// flow (floating or absolutely positioned).
std::string visibilityById(const std::string& html, std::string_view css) {
    std::vector<StyleRule> rules;
    appendStyleRules(css, rules);
    VisibilityResolver resolver(std::move(rules));
    // 1 << 24 bytes is a parse budget far above what these small fragments need.
    const auto parsed = BodyFragment::parse(html, 1 << 24);
    std::string out;
    struct Walk {
        VisibilityResolver& resolver;
        std::string& out;
        void children(const GumboElement& parent, bool visible) {
            for (unsigned i = 0; i < parent.children.length; ++i) {
                const auto* node = static_cast<const GumboNode*>(parent.children.data[i]);
                // Text and other non-element nodes are skipped: only elements are resolved and
                // walked.
                if (node->type != GUMBO_NODE_ELEMENT) continue;
                const GumboElement& element = node->v.element;
                // The visible flag passed in is the parent's result. That is how "visibility is
                // inherited and can be undone" gives hidden for b and visible again for c.
                const ElementVisibility shown = resolver.resolve(element, visible);
                if (const GumboAttribute* id = gumbo_get_attribute(&element.attributes, "id")) {
                    out += std::string(id->value) + (shown.displayed ? "d" : "-") +
                           (shown.visible ? "v" : "-") + (shown.outOfFlow ? "o" : "") + " ";
                }
                // enter and leave bracket each element's children, so resolve is always called
                // between the enter and leave of every ancestor.
                resolver.enter();
                children(element, shown.visible);
                resolver.leave();
            }
        }
    } walk{resolver, out};
    walk.children(parsed->root().v.element, true);
    return out;
}

// Each code is the id, then d or -, then v or -, then o if out of flow, then a blank; "adv b-v "
// reads as such a pair of codes. Other rows show that "div > i" needs i's parent to be the div.
// They show that on equal weight the later rule wins for display, visibility and !important alike.
// Inline style beats a rule unless the rule is !important, and float or absolute position marks o.
TEST(VisibilityResolver, Table) {
    const struct {
        const char* name;
        std::string html;
        std::string_view css;
        std::string_view expected;
    } cases[] = {
        {"no rules", "<p id=a><i id=b hidden>x</i></p>", "", "adv b-v "},
        {"descendant", "<div id=a><p id=b><i id=c>x</i></p></div><i id=d>y</i>",
         "div i{display:none}", "adv bdv c-v ddv "},
        {"child", "<div id=a><i id=b></i><p><i id=c></i></p></div>", "div > i{display:none}",
         "adv b-v cdv "},
        {"a child after a descendant needs the right parent",
         "<div><p><b><i id=a></i></b><i id=b></i></p></div>", "div p > i{visibility:hidden}",
         "adv bd- "},
        {"visibility is inherited and can be undone",
         "<div id=a style=visibility:hidden><p id=b><i id=c style=visibility:visible>", "",
         "ad- bd- cdv "},
        {"unknown tags by name", "<x-note id=a></x-note><x-other id=b>", "x-note{display:none}",
         "a-v bdv "},
        {"equal weight, display: the later rule wins",
         "<i id=a class=\"x y\"></i><i id=b class=y></i>", ".x{display:none} .y{display:inline}",
         "adv bdv "},
        {"equal weight, display: the later rule hides", "<i id=a class=\"x y\"></i>",
         ".y{display:inline} .x{display:none}", "a-v "},
        {"equal weight, visibility: the later rule wins",
         "<i id=a class=\"x y\"></i><i id=b class=\"y x\"></i>",
         ".y{visibility:visible} .x{visibility:hidden}", "ad- bd- "},
        {"equal weight, visibility: the later rule shows", "<i id=a class=\"x y\"></i>",
         ".x{visibility:hidden} .y{visibility:visible}", "adv "},
        {"equal weight, important: the later rule wins", "<i id=a class=\"x y\"></i>",
         ".x{display:none!important} .y{display:inline!important}", "adv "},
        {"float and position from rules and inline style",
         "<i id=a class=f></i><i id=b class=p></i><i id=c class=f style=float:none></i>"
         "<i id=d style=position:fixed></i><i id=e class=p style=position:relative></i>",
         ".f{float:right} .p{position:absolute}", "advo bdvo cdv ddvo edv "},
        {"important float and position over inline style",
         "<i id=a class=f style=float:left></i><i id=b class=p style=position:absolute></i>",
         ".f{float:none!important} .p{position:static!important}", "adv bdv "},
        {"an absolutely positioned float stays out of flow",
         "<i id=a style=\"float:left;position:absolute\"></i>", "", "advo "},
    };
    for (const auto& c : cases) EXPECT_EQ(visibilityById(c.html, c.css), c.expected) << c.name;
}

// More selector parts than one machine word holds, so matches carry across words.
TEST(VisibilityResolver, ManyRules) {
    std::string css;
    for (int i = 0; i < 50; ++i) css += "p.c" + std::to_string(i) + " i{display:none} ";
    // p.c49 has a rule, so its i, reached through a b, is hidden. No rule names c50, so b stays
    // displayed. Fifty rules of two compounds each cross the word boundary the test's name
    // describes.
    EXPECT_EQ(visibilityById("<p class=c49><b><i id=a></i></b></p><p class=c50><i id=b>", css),
              "a-v bdv ");
}

}  // namespace
}  // namespace zanbo
