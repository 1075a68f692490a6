#include "markup_depth.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

TEST(FlattenDeepMarkup, Table) {
    const struct {
        const char* name;
        std::string_view html;
        std::optional<std::string> expected;
    } cases[] = {
        {"within the limit", "<div>x</div><div>y</div>", std::nullopt},
        {"tags below the limit go", "<div><div><p>x</p></div></div>", "<div>x</div>"},
        {"void elements do not nest", "<div><br><img src=a><hr>x</div>", std::nullopt},
        {"self-closing tags do not nest", "<div><span/><span/>x</div>", std::nullopt},
        {"tags in a comment do not count", "<!--<div><div>-->x", std::nullopt},
        {"tags in a script do not count", "<script>a<b<c</script>x", std::nullopt},
        {"a quoted > does not end the tag", "<div title=\"a>b\"><i>x</i></div>",
         "<div title=\"a>b\">x</div>"},
        {"stray end tags do not go below zero", "</div></div><div><div>x", "</div></div><div>x"},
        {"upper case names", "<DIV><DIV>x</DIV></DIV>", "<DIV>x</DIV>"},
        {"no tag at all", "a < b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(flattenDeepMarkup(c.html, 1), c.expected) << c.name;
}

TEST(FlattenDeepMarkup, LeavesTheTextOfDeepElements) {
    std::string html;
    for (int i = 0; i < 10; ++i) html += "<div>" + std::to_string(i);
    const auto flattened = flattenDeepMarkup(html, 3);
    ASSERT_TRUE(flattened);
    EXPECT_EQ(*flattened, "<div>0<div>1<div>23456789");
}

}  // namespace
}  // namespace zanbo
