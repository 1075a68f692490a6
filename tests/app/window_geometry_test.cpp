#include "app/window_geometry.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

struct CentringCase {
    QSize screen;
    QPoint origin;
};

TEST(WindowGeometryTest, CentresTheOuterRectangleWithTruncatingDivision) {
    const CentringCase cases[] = {
        {{1920, 1080}, {713, 348}},
        {{1024, 768}, {265, 192}},
        {{1366, 768}, {436, 192}},
        // A screen smaller than the window: the division drops the remainder towards zero.
        {{400, 300}, {-47, -41}},
    };
    for (const CentringCase& c : cases) {
        EXPECT_EQ(centredWindowOrigin(c.screen, kMainWindowOuterSize), c.origin)
            << c.screen.width() << "x" << c.screen.height();
    }
}

}  // namespace
}  // namespace zanbo
