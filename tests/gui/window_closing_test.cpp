// Closing the window, from any state: the program ends promptly and loses nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/chapter_list.h"
#include "app/main_window.h"
#include "app/window_geometry.h"
#include "fetch/page_fetch.h"
#include "support/gui_test_support.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"
#include "workflow/book_workflow.h"

namespace zanbo {
namespace {

using test::childNamed;
using test::MessageBoxCloser;

using test::kLongWait;
using test::LoopGuard;

// Opens the window, presses 预载 from inside the message loop and runs the loop until the
// window has closed and its handlers have returned; false when a guard had to end it.
bool pressPreloadAndRunUntilClosed(MainWindow& window) {
    window.open();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    QTimer::singleShot(0, &window, [&window] {
        QTest::mouseClick(childNamed<QWidget>(window, QStringLiteral("按钮1")), Qt::LeftButton);
    });
    const LoopGuard guard;
    window.runMessageLoop();
    return !guard.fired();
}

TEST(MainWindowClosingTest, EscClosesTheWindowFromEveryControl) {
    for (const char* name : {"超级列表框1", "按钮1", "按钮2"}) {
        SCOPED_TRACE(name);
        MainWindow window;
        window.open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.appendRow("row");
        auto* control = childNamed<QWidget>(window, QString::fromUtf8(name));
        ASSERT_NE(control, nullptr);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_TRUE(window.isClosed());
        EXPECT_FALSE(window.isVisible());
        // The loop ends at once for a window that is already closed.
        window.runMessageLoop();
    }
}

TEST(MainWindowClosingTest, ClosingBeforeTheMessageLoopEndsItAtOnce) {
    MainWindow window;
    window.setHandlers({.firstActivated = [&window] { window.close(); }});
    window.open();
    EXPECT_TRUE(window.isClosed());
    LoopGuard guard;
    window.runMessageLoop();
    EXPECT_FALSE(guard.fired());
}

TEST(MainWindowClosingTest, ClosingDuringTheMessageLoopEndsIt) {
    MainWindow window;
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    LoopGuard guard;
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    window.runMessageLoop();
    EXPECT_FALSE(guard.fired());
    EXPECT_TRUE(window.isClosed());
}

TEST(MainWindowClosingTest, ClosingGivesUpAWaitAtOnceAndEndsTheProgramOnceTheHandlerReturns) {
    MainWindow window;
    // A worker that never ends while the window lives: a server that stalls for good.
    WorkerCompletion completion;
    std::vector<std::string> steps;

    window.setHandlers({.preloadClicked = [&] {
        window.appendRow("row");
        // Esc from the list while the fetch is still waiting.
        QTimer::singleShot(0, &window, [&] {
            auto* list = childNamed<QWidget>(window, QStringLiteral("超级列表框1"));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Escape);
            steps.push_back(window.isClosed() ? "closed" : "not closed");
        });
        EXPECT_FALSE(window.fetchWaiter().wait(completion, kLongWait));
        steps.push_back("wait gave up");
        // Later fetches of the same handler give up without waiting.
        EXPECT_FALSE(window.fetchWaiter().wait(completion, kLongWait));
        const QString title = window.windowTitle();
        EXPECT_EQ(window.appendRow("late"), -1);
        window.setCellText(0, 0, "late");
        window.setCaption("late");
        window.showMessage("late");
        window.scrollToRow(0);
        EXPECT_EQ(window.rowCount(), 0);
        EXPECT_EQ(window.cellText(0, 0), Text());
        EXPECT_EQ(window.currentRow(), -1);
        EXPECT_EQ(window.windowTitle(), title);
        window.processPendingEvents();
        steps.push_back("handler returned");
    }});
    const MessageBoxCloser closer;
    EXPECT_TRUE(pressPreloadAndRunUntilClosed(window));
    steps.push_back("loop ended");
    EXPECT_EQ(closer.closed(), 0);
    EXPECT_EQ(steps, std::vector<std::string>(
                         {"closed", "wait gave up", "handler returned", "loop ended"}));
}

// However long the server stalls, closing ends the wait, the session cancels the transfer and
// writes its cookies, and the program can end: here within a generous bound, where the server
// would hold the answer for ten minutes and the wait would last 90 s.
TEST(MainWindowClosingTest, ClosingDuringAStalledFetchEndsPromptlyAndKeepsTheCookies) {
    const test::WithoutProxies noProxies;
    const test::TempDir home;
    test::TestSite site;
    site.serve("/cookie",
               test::Page{.headers = {{"Set-Cookie",
                                       "kept=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Path=/"}},
                          .body = "ok"});
    site.serve("/stall", test::Page{.body = "late", .delay = std::chrono::minutes(10)});
    const std::filesystem::path cookieFile = home.path() / "cookies.txt";
    std::chrono::steady_clock::time_point closedAt;
    Text stalledPage = "not returned";
    {
        FetchSession session(cookieFile);
        MainWindow window;
        QTimer closer;
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Once the stalled request has reached the server.
            if (site.requestHeads().size() < 2) return;
            closer.stop();
            closedAt = std::chrono::steady_clock::now();
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        window.setHandlers({.preloadClicked = [&] {
            EXPECT_EQ(session.fetchPage(site.url("/cookie"), window.fetchWaiter()).text, "ok");
            closer.start();
            stalledPage = session.fetchPage(site.url("/stall"), window.fetchWaiter()).text;
        }});
        EXPECT_TRUE(pressPreloadAndRunUntilClosed(window));
        EXPECT_TRUE(window.isClosed());
    }
    const auto ending = std::chrono::steady_clock::now() - closedAt;
    EXPECT_EQ(stalledPage, Text());
    EXPECT_LT(ending, std::chrono::seconds(15));
    EXPECT_NE(test::readFile(cookieFile).find("kept"), std::string::npos);
}

TEST(MainWindowClosingTest, ClosingEndsEveryNestedWait) {
    MainWindow window;
    WorkerCompletion outer;
    WorkerCompletion inner;
    std::vector<std::string> steps;
    window.setHandlers({
        .preloadClicked =
            [&] {
                QTimer::singleShot(0, &window, [&] {
                    QTest::mouseClick(childNamed<QWidget>(window, QStringLiteral("按钮2")),
                                      Qt::LeftButton);
                });
                EXPECT_FALSE(window.fetchWaiter().wait(outer, kLongWait));
                steps.push_back("outer gave up");
            },
        .exportClicked =
            [&] {
                QTimer::singleShot(0, &window, [&] { window.close(); });
                EXPECT_FALSE(window.fetchWaiter().wait(inner, kLongWait));
                steps.push_back("inner gave up");
            },
    });
    EXPECT_TRUE(pressPreloadAndRunUntilClosed(window));
    EXPECT_EQ(steps, std::vector<std::string>({"inner gave up", "outer gave up"}));
}

}  // namespace
}  // namespace zanbo
