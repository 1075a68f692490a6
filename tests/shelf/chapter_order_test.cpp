#include "shelf/chapter_order.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

TEST(ChapterOrderTest, SiteOrderWithDroppedChaptersAtTheirPlace) {
    const struct {
        const char* name;
        TextList held;
        TextList listed;
        TextList expected;
    } cases[] = {
        {"a new shelf", {}, {"a", "b"}, {"a", "b"}},
        {"nothing changed", {"a", "b"}, {"a", "b"}, {"a", "b"}},
        {"grown", {"a", "b"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"reordered", {"a", "b", "c"}, {"c", "a", "b"}, {"c", "a", "b"}},
        {"one dropped in the middle", {"a", "b", "c"}, {"a", "c"}, {"a", "b", "c"}},
        {"dropped at the start", {"a", "b", "c"}, {"b", "c"}, {"a", "b", "c"}},
        {"dropped at the end, then grown", {"a", "b", "c"}, {"a", "b", "d"}, {"a", "b", "c", "d"}},
        {"two dropped in a row", {"a", "b", "c", "d"}, {"a", "d"}, {"a", "b", "c", "d"}},
        {"dropped follows its listed neighbour when reordered",
         {"a", "b", "c"},
         {"c", "a"},
         {"c", "a", "b"}},
        {"everything dropped", {"a", "b"}, {"x"}, {"a", "b", "x"}},
        {"a link listed twice", {}, {"a", "b", "a"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergedChapterOrder(c.held, c.listed), c.expected);
    }
}

}  // namespace
}  // namespace zanbo
