// A site that asks the window to wait: the window keeps answering through the hold, and closing
// it ends the hold at once, sending nothing more.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <chrono>
#include <string>

#include "app/main_window.h"
#include "fetch/page_fetch.h"
#include "support/gui_test_support.h"
#include "support/scoped_environment.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::LoopGuard;

int requestsFor(const test::TestSite& site, const std::string& path) {
    int count = 0;
    for (const std::string& head : site.requestHeads()) {
        if (head.starts_with("GET " + path + " ")) ++count;
    }
    return count;
}

TEST(WindowPacingTest, WindowAnswersDuringAHoldAndClosingEndsItAtOnce) {
    const test::WithoutProxies noProxies;
    test::TestSite site;
    site.serve("/first", test::Page{.status = 429, .headers = {{"Retry-After", "3600"}}});
    site.serve("/next", test::Page{.body = "next"});
    std::chrono::steady_clock::time_point closedAt;
    FetchedPage first;
    Text next = "not returned";
    int ticksDuringHold = 0;
    {
        FetchSession session({});
        MainWindow window;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Dispatched while the handler waits in the held fetch; then the window closes.
            if (++ticksDuringHold < 10) return;
            ticker.stop();
            closedAt = std::chrono::steady_clock::now();
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        window.setHandlers({.preloadClicked = [&] {
            first = session.fetchPage(site.url("/first"), window.fetchWaiter());
            ticker.start();
            next = session.fetchPage(site.url("/next"), window.fetchWaiter()).text;
        }});
        window.open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTimer::singleShot(0, &window, [&window] {
            QTest::mouseClick(test::childNamed<QWidget>(window, QStringLiteral("按钮1")),
                              Qt::LeftButton);
        });
        const LoopGuard guard;
        window.runMessageLoop();
        EXPECT_FALSE(guard.fired());
        EXPECT_TRUE(window.isClosed());
    }
    const auto ending = std::chrono::steady_clock::now() - closedAt;
    EXPECT_EQ(first.outcome, (FetchOutcome{FetchOutcome::Kind::HttpStatus, 429, 3600s}));
    EXPECT_EQ(ticksDuringHold, 10);
    EXPECT_EQ(next, Text());
    // A second on an idle machine; the margin is for sanitizers on busy cores. The hold would
    // have lasted a minute.
    EXPECT_LT(ending, 5s);
    EXPECT_EQ(requestsFor(site, "/next"), 0);
}

}  // namespace
}  // namespace zanbo
