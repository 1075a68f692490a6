/*
 * Tests MainWindow as it is shown on screen: its fixed size and position, its three controls found
 * by object name, the GBK list operations it forwards, and when it runs the handlers given through
 * setHandlers. The fixture's handlers only count their calls, except the row-change handler, which
 * records window_.currentRow() at each call. Each test calls open() itself, after any change it
 * makes to handlers_, because the created and first-activated handlers run inside window_.open().
 * Helpers from the support library close message boxes and hold back activation for the tests that
 * need them.
 */
#include "app/main_window.h"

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

using test::ActivationBlocker;
using test::childNamed;
using test::kLongWait;
using test::LoopGuard;
using test::MessageBoxCloser;

// Counts each event's handler calls; a test may wrap any handler with its own checks.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        handlers_.created = [this] { ++created_; };
        handlers_.firstActivated = [this] { ++firstActivated_; };
        handlers_.preloadClicked = [this] { ++preloadClicked_; };
        handlers_.exportClicked = [this] { ++exportClicked_; };
        // Recording the current row at the moment of the call shows both which rows were reported
        // and that each one was already current when its handler ran.
        handlers_.currentRowChanged = [this] { rowsShown_.push_back(window_.currentRow()); };
    }

    void open() {
        // setHandlers comes first because window_.open() already runs the created and
        // first-activated handlers, and handlers set later would miss those calls.
        window_.setHandlers(handlers_);
        window_.open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        list_ = childNamed<ChapterList>(window_, QStringLiteral("超级列表框1"));
        preload_ = childNamed<QPushButton>(window_, QStringLiteral("按钮1"));
        export_ = childNamed<QPushButton>(window_, QStringLiteral("按钮2"));
        ASSERT_TRUE(list_ && preload_ && export_);
    }

    void fill(int rows) {
        for (int row = 0; row < rows; ++row) {
            // Titles count from 1 here, so row 0 holds the title with 1.
            window_.appendRow(utf8ToGbk("第" + std::to_string(row + 1) + "章"));
        }
    }

    void clickRow(int row) {
        const QModelIndex cell = list_->model()->index(row, 0);
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list_->visualRect(cell).center());
        // Processes events after the click, so that a handler run from a queued signal has
        // finished before the test reads rowsShown_.
        QApplication::processEvents();
    }

    MainWindow window_;
    WindowHandlers handlers_;
    ChapterList* list_ = nullptr;
    QPushButton* preload_ = nullptr;
    QPushButton* export_ = nullptr;
    int created_ = 0;
    int firstActivated_ = 0;
    int preloadClicked_ = 0;
    int exportClicked_ = 0;
    std::vector<int> rowsShown_;
};

TEST_F(MainWindowTest, OpensCentredOnThePrimaryScreenAtItsFixedOuterSize) {
    open();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window_.frameGeometry().size(), kMainWindowOuterSize);
    EXPECT_EQ(window_.frameGeometry().topLeft(),
              screen.topLeft() + centredWindowOrigin(screen.size(), kMainWindowOuterSize));
    // A minimum size equal to the maximum size fixes the window's size.
    EXPECT_EQ(window_.minimumSize(), window_.maximumSize());

    const Qt::WindowFlags flags = window_.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);

    EXPECT_TRUE(window_.windowTitle().startsWith(QStringLiteral("Zanbo小说网下载器 http://")));
    EXPECT_FALSE(window_.windowIcon().isNull());
    // Clear of every control: the window's own background.
    const QColor background = window_.grab().toImage().pixelColor(4, 340);
    EXPECT_EQ(background, QApplication::palette().color(QPalette::Button));
}

TEST_F(MainWindowTest, HoldsItsThreeControlsAtTheirPlaces) {
    open();
    struct ControlCase {
        const char* name;
        QRect place;
        const char* text;
    };
    // The list spans x 8 to 480 and y 8 to 312; the buttons sit 8 pixels below it at y 320 and 8
    // pixels apart, and the second one ends at x 480, in line with the list's right edge.
    const ControlCase controls[] = {
        {"超级列表框1", {8, 8, 472, 304}, nullptr},
        {"按钮1", {312, 320, 80, 32}, "预载"},
        {"按钮2", {400, 320, 80, 32}, "导出"},
    };
    const QFont guiFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const ControlCase& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = childNamed<QWidget>(window_, QString::fromUtf8(c.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), c.place);
        EXPECT_TRUE(control->isVisible());
        EXPECT_TRUE(control->isEnabled());
        // Every control must take the focus by Tab, which the tab-order test relies on.
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(control->font(), guiFont);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
            // Neither button is default or auto-default, so Enter presses neither of them.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }
    EXPECT_EQ(window_.rowCount(), 0);
    EXPECT_EQ(window_.currentRow(), -1);
}

TEST_F(MainWindowTest, ListOperationsTakeAndGiveGbkTexts) {
    open();
    const Text title = utf8ToGbk("第一章 风起");
    EXPECT_EQ(window_.appendRow(title), 0);
    EXPECT_EQ(window_.appendRow(Text()), 1);
    EXPECT_EQ(list_->item(0, 0)->text(), QStringLiteral("第一章 风起"));
    EXPECT_EQ(window_.cellText(0, 0), title);
    EXPECT_EQ(window_.cellText(0, 2), Text());
    EXPECT_EQ(window_.cellText(1, 0), Text());

    window_.setCellText(0, 1, "1001.html");
    window_.setCellText(0, 2, utf8ToGbk("√"));
    EXPECT_EQ(window_.cellText(0, 1), "1001.html");
    EXPECT_EQ(list_->item(0, 2)->text(), QStringLiteral("√"));

    // Missing rows and columns.
    window_.setCellText(2, 0, "x");
    window_.setCellText(0, 3, "x");
    EXPECT_EQ(window_.cellText(window_.rowCount(), 0), Text());
    EXPECT_EQ(window_.cellText(0, -1), Text());
    EXPECT_EQ(window_.rowCount(), 2);

    Text longTitle;
    // 20,000 copies of a five-character title, which must read back whole.
    for (int i = 0; i < 20'000; ++i) longTitle += utf8ToGbk("很长的标题");
    window_.setCellText(1, 0, longTitle);
    EXPECT_EQ(window_.cellText(1, 0), longTitle);
    // None of these calls made any row current.
    EXPECT_EQ(window_.currentRow(), -1);
}

TEST_F(MainWindowTest, CaptionShowsExactlyTheTextGiven) {
    open();
    window_.setCaption("-");
    // The title is read from the native window. "[*]" is the placeholder that QWidget replaces in
    // window titles, so this checks that the caption reaches the title bar exactly as given.
    EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("-"));
    window_.setCaption(utf8ToGbk("书名[*]-作者"));
    EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("书名[*]-作者"));
}

TEST_F(MainWindowTest, ScrollToRowLeavesFocusAndSelectionAlone) {
    open();
    fill(300);
    clickRow(0);
    // The focus moves to the export button so the test can see that scrolling does not take it
    // back to the list.
    export_->setFocus();
    ASSERT_EQ(rowsShown_.size(), 1u);

    window_.scrollToRow(250);
    // The scroll may take effect after scrollToRow returns, so the test waits until row 250 is in
    // view.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return list_->viewport()->rect().intersects(
            list_->visualRect(list_->model()->index(250, 0)));
    }));
    EXPECT_EQ(list_->currentRow(), 0);
    EXPECT_EQ(window_.currentRow(), 0);
    EXPECT_TRUE(export_->hasFocus());
    EXPECT_EQ(rowsShown_.size(), 1u);
    const int vertical = list_->verticalScrollBar()->value();
    const int horizontal = list_->horizontalScrollBar()->value();
    ASSERT_GT(vertical, 0);
    // 300 is one past the last of the 300 rows, 1,000 lies far beyond, and -1 is negative; each
    // must leave both scroll bars where they were.
    for (const int missing : {300, 1'000, -1}) {
        window_.scrollToRow(missing);
        // Gives any late scroll 50 ms to happen before the scroll bars are read.
        QTest::qWait(50);
        EXPECT_EQ(list_->verticalScrollBar()->value(), vertical) << missing;
        EXPECT_EQ(list_->horizontalScrollBar()->value(), horizontal) << missing;
    }
    EXPECT_EQ(list_->currentRow(), 0);
    EXPECT_EQ(rowsShown_.size(), 1u);
}

TEST_F(MainWindowTest, PreloadButtonCanBeDisabledAndEnabled) {
    open();
    window_.setPreloadEnabled(false);
    EXPECT_FALSE(preload_->isEnabled());
    QTest::mouseClick(preload_, Qt::LeftButton);
    EXPECT_EQ(preloadClicked_, 0);
    window_.setPreloadEnabled(true);
    EXPECT_TRUE(preload_->isEnabled());
}

TEST_F(MainWindowTest, ButtonClicksRunTheirHandlers) {
    open();
    QTest::mouseClick(preload_, Qt::LeftButton);
    EXPECT_EQ(preloadClicked_, 1);
    EXPECT_EQ(exportClicked_, 0);
    QTest::mouseClick(export_, Qt::LeftButton);
    EXPECT_EQ(exportClicked_, 1);
    // Space on the focused button also clicks it.
    QTest::keyClick(export_, Qt::Key_Space);
    EXPECT_EQ(exportClicked_, 2);
}

TEST_F(MainWindowTest, RowChangeHandlerRunsOnceARowGainsTheFocusAndSeesItSelected) {
    open();
    fill(3);
    clickRow(1);
    // A second click on the current row records nothing new.
    clickRow(1);
    EXPECT_EQ(rowsShown_, std::vector<int>({1}));
    clickRow(2);
    EXPECT_EQ(rowsShown_, std::vector<int>({1, 2}));

    for (int step = 0; step < 2; ++step) {
        QTest::keyClick(list_, Qt::Key_Up);
        QApplication::processEvents();
    }
    // Each Up press from row 2 makes another row current, first 1 and then 0.
    EXPECT_EQ(rowsShown_, std::vector<int>({1, 2, 1, 0}));

    window_.appendRow("more");
    window_.setCellText(0, 2, "x");
    QApplication::processEvents();
    // The window's own operations record nothing and leave row 0 current.
    EXPECT_EQ(rowsShown_.size(), 4u);
    EXPECT_EQ(window_.currentRow(), 0);
}

TEST_F(MainWindowTest, CreatedRunsWhileHiddenAndFirstActivatedOnlyOnce) {
    bool hiddenWhenCreated = false;
    handlers_.created = [&] {
        hiddenWhenCreated = !window_.isVisible();
        ++created_;
    };
    MessageBoxCloser closer;
    int activationsSeenInside = -1;
    handlers_.firstActivated = [&] {
        ++firstActivated_;
        EXPECT_TRUE(window_.isVisible());
        // The message box takes the activation away and gives it back while this runs.
        window_.showMessage(utf8ToGbk("书名：\r\n作者："));
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        // If regaining the activation had run the handler again, firstActivated_ would already be
        // 2 here.
        activationsSeenInside = firstActivated_;
    };
    window_.setHandlers(handlers_);
    window_.open();
    EXPECT_EQ(created_, 1);
    EXPECT_TRUE(hiddenWhenCreated);
    // open() returns only once the first-activated handler has returned.
    EXPECT_EQ(activationsSeenInside, 1);
    EXPECT_EQ(closer.closed(), 1);

    // Another window takes the activation and then hands it back; that later activation must not
    // run the first-activated handler again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    QApplication::processEvents();
    EXPECT_EQ(firstActivated_, 1);
    EXPECT_EQ(created_, 1);
}

TEST_F(MainWindowTest, FirstClickOnRowZeroAfterTabbingIntoTheListShowsIt) {
    open();
    fill(3);
    export_->setFocus();
    // Tab wraps from the export button to the list, as the tab-order test shows, and makes no row
    // current.
    QTest::keyClick(export_, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list_);
    QApplication::processEvents();
    EXPECT_TRUE(rowsShown_.empty());
    clickRow(0);
    EXPECT_EQ(rowsShown_, std::vector<int>({0}));
}

TEST_F(MainWindowTest, LoadsTheIndexOnceWhenShownButNeverActivated) {
    ActivationBlocker blocker;
    // The blocker filters the window's events from before open(); even so, open() must return
    // having run the first-activated handler exactly once, with the window visible.
    window_.installEventFilter(&blocker);
    bool shownWhenLoaded = false;
    handlers_.firstActivated = [&] {
        ++firstActivated_;
        shownWhenLoaded = window_.isVisible();
    };
    const LoopGuard guard;
    window_.setHandlers(handlers_);
    window_.open();
    EXPECT_FALSE(guard.fired());
    EXPECT_EQ(firstActivated_, 1);
    EXPECT_TRUE(shownWhenLoaded);

    // The activation that comes at last loads nothing again.
    window_.removeEventFilter(&blocker);
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    // Gives a late handler call 50 ms to show up.
    QTest::qWait(50);
    EXPECT_EQ(firstActivated_, 1);
}

TEST_F(MainWindowTest, EnterDoesNothingOnAnyControl) {
    open();
    fill(2);
    clickRow(0);
    for (QWidget* control : {static_cast<QWidget*>(list_), static_cast<QWidget*>(preload_),
                             static_cast<QWidget*>(export_)}) {
        control->setFocus();
        // Both Return and keypad Enter are sent to each control in turn.
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
    }
    QApplication::processEvents();
    EXPECT_EQ(preloadClicked_, 0);
    EXPECT_EQ(exportClicked_, 0);
    EXPECT_EQ(rowsShown_.size(), 1u);
    // Enter must not close the window either.
    EXPECT_FALSE(window_.isClosed());
}

TEST_F(MainWindowTest, TabAndShiftTabCycleListAndButtons) {
    open();
    fill(2);
    list_->setFocus();
    // The cycle runs list, preload button, export button, then back to the list; each step sends
    // Tab to whichever widget holds the focus at that moment.
    const std::vector<QWidget*> forward = {preload_, export_, list_, preload_};
    for (QWidget* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
    // Shift+Tab walks the same cycle in reverse.
    const std::vector<QWidget*> backward = {list_, export_, preload_, list_};
    for (QWidget* expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
}

}  // namespace
}  // namespace zanbo
