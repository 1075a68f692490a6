#include "html/body_fragment.h"

#include <gtest/gtest.h>

#include <string>

namespace zanbo {
namespace {

TEST(BodyFragment, ParsesWithinItsBudget) {
    const auto parsed = BodyFragment::parse("<p>a</p><p>b</p>", 1 << 20);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->root().v.element.children.length, 2u);
}

// Giving up happens inside the parser; the memory it held is swept and the next parse works.
TEST(BodyFragment, GivesUpPastItsBudget) {
    std::string html;
    for (int i = 0; i < 10'000; ++i) html += "<i>x</i>";
    EXPECT_FALSE(BodyFragment::parse(html, 64 * 1024));
    EXPECT_FALSE(BodyFragment::parse("<p>a", 16));
    EXPECT_TRUE(BodyFragment::parse(html, 64 << 20));
}

}  // namespace
}  // namespace zanbo
