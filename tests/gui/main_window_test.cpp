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

using test::childNamed;
using test::MessageBoxCloser;

constexpr std::chrono::milliseconds kLongWait{60'000};

// Ends a message loop that a fault would leave running, so that the test fails instead of hanging.
class LoopGuard {
public:
    LoopGuard() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            fired_ = true;
            QCoreApplication::exit(1);
        });
        timer_.start(kLongWait);
    }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

// Keeps the window from ever seeing itself activated, as under a window manager that prevents
// focus stealing.
class ActivationBlocker final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::WindowActivate || event->type() == QEvent::ActivationChange;
    }
};

// Counts each event's handler calls; a test may wrap any handler with its own checks.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        handlers_.created = [this] { ++created_; };
        handlers_.firstActivated = [this] { ++firstActivated_; };
        handlers_.preloadClicked = [this] { ++preloadClicked_; };
        handlers_.exportClicked = [this] { ++exportClicked_; };
        handlers_.currentRowChanged = [this] { rowsShown_.push_back(window_.currentRow()); };
    }

    void open() {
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
            window_.appendRow(utf8ToGbk("第" + std::to_string(row + 1) + "章"));
        }
    }

    void clickRow(int row) {
        const QModelIndex cell = list_->model()->index(row, 0);
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list_->visualRect(cell).center());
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
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
        EXPECT_EQ(control->font(), guiFont);
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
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
    for (int i = 0; i < 20'000; ++i) longTitle += utf8ToGbk("很长的标题");
    window_.setCellText(1, 0, longTitle);
    EXPECT_EQ(window_.cellText(1, 0), longTitle);
    EXPECT_EQ(window_.currentRow(), -1);
}

TEST_F(MainWindowTest, CaptionShowsExactlyTheTextGiven) {
    open();
    window_.setCaption("-");
    EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("-"));
    window_.setCaption(utf8ToGbk("书名[*]-作者"));
    EXPECT_EQ(window_.windowHandle()->title(), QStringLiteral("书名[*]-作者"));
}

TEST_F(MainWindowTest, ScrollToRowLeavesFocusAndSelectionAlone) {
    open();
    fill(300);
    clickRow(0);
    export_->setFocus();
    ASSERT_EQ(rowsShown_.size(), 1u);

    window_.scrollToRow(250);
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
    for (const int missing : {300, 1'000, -1}) {
        window_.scrollToRow(missing);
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
    QTest::keyClick(export_, Qt::Key_Space);
    EXPECT_EQ(exportClicked_, 2);
}

TEST_F(MainWindowTest, RowChangeHandlerRunsOnceARowGainsTheFocusAndSeesItSelected) {
    open();
    fill(3);
    clickRow(1);
    clickRow(1);
    EXPECT_EQ(rowsShown_, std::vector<int>({1}));
    clickRow(2);
    EXPECT_EQ(rowsShown_, std::vector<int>({1, 2}));

    for (int step = 0; step < 2; ++step) {
        QTest::keyClick(list_, Qt::Key_Up);
        QApplication::processEvents();
    }
    EXPECT_EQ(rowsShown_, std::vector<int>({1, 2, 1, 0}));

    window_.appendRow("more");
    window_.setCellText(0, 2, "x");
    QApplication::processEvents();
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
        activationsSeenInside = firstActivated_;
    };
    window_.setHandlers(handlers_);
    window_.open();
    EXPECT_EQ(created_, 1);
    EXPECT_TRUE(hiddenWhenCreated);
    // open() returns only once the first-activated handler has returned.
    EXPECT_EQ(activationsSeenInside, 1);
    EXPECT_EQ(closer.closed(), 1);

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
    QTest::keyClick(export_, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list_);
    QApplication::processEvents();
    EXPECT_TRUE(rowsShown_.empty());
    clickRow(0);
    EXPECT_EQ(rowsShown_, std::vector<int>({0}));
}

TEST_F(MainWindowTest, LoadsTheIndexOnceWhenShownButNeverActivated) {
    ActivationBlocker blocker;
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
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Enter);
    }
    QApplication::processEvents();
    EXPECT_EQ(preloadClicked_, 0);
    EXPECT_EQ(exportClicked_, 0);
    EXPECT_EQ(rowsShown_.size(), 1u);
    EXPECT_FALSE(window_.isClosed());
}

TEST_F(MainWindowTest, TabAndShiftTabCycleListAndButtons) {
    open();
    fill(2);
    list_->setFocus();
    const std::vector<QWidget*> forward = {preload_, export_, list_, preload_};
    for (QWidget* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
    const std::vector<QWidget*> backward = {list_, export_, preload_, list_};
    for (QWidget* expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected) << expected->objectName().toStdString();
    }
}

// The real workflow in the window against a local site that answers each chapter late, as a
// slow site would, so that the user can act while a Preload runs.
class PreloadInWindowTest : public ::testing::Test {
protected:
    static constexpr char kIndexPath[] = "/book/2/2593/";

    void serveSlowBook(const test::SampleBook& book, std::chrono::milliseconds delay) {
        test::serveBook(site_, book, kIndexPath);
        for (const test::SampleChapter& chapter : book.chapters) {
            site_.serve(kIndexPath + chapter.link,
                        test::Page{.headers = {{"Content-Type", "text/html"}},
                                   .body = test::chapterPage(book, chapter),
                                   .delay = delay});
        }
    }

    void open() {
        book_.bookUrl = site_.url(kIndexPath);
        window_.setHandlers({
            .firstActivated = [this] { workflow_.loadBookIndex(); },
            .preloadClicked =
                [this] {
                    ++preloadClicked_;
                    workflow_.preloadChapters();
                },
            .exportClicked = [this] { ++exportClicked_; },
        });
        window_.open();
        // The index's message box took the activation.
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        list_ = childNamed<ChapterList>(window_, QStringLiteral("超级列表框1"));
        preload_ = childNamed<QPushButton>(window_, QStringLiteral("按钮1"));
        ASSERT_TRUE(list_ && preload_);
    }

    bool isInView(int row) const {
        return list_->viewport()->rect().intersects(
            list_->visualRect(list_->model()->index(row, 0)));
    }
    bool isPreloaded(int row) const { return !window_.cellText(row, 2).empty(); }

    const test::WithoutProxies noProxies_;
    test::TestSite site_;
    FetchSession session_{std::filesystem::path()};
    BookState book_;
    MainWindow window_;
    BookWorkflow workflow_{book_, window_, session_, std::filesystem::temp_directory_path()};
    const MessageBoxCloser closer_;
    ChapterList* list_ = nullptr;
    QPushButton* preload_ = nullptr;
    int preloadClicked_ = 0;
    int exportClicked_ = 0;
};

TEST_F(PreloadInWindowTest, TheListFollowsTheFetchedRowOnlyWhileTheUserLetsIt) {
    constexpr int kChapters = 60;
    serveSlowBook(test::generatedBook(kChapters, 1), std::chrono::milliseconds(30));
    open();
    ASSERT_EQ(window_.rowCount(), kChapters);
    QScrollBar& scroll = *list_->verticalScrollBar();

    // The user, watching the list while the Preload runs: once it has followed a screenful of
    // rows, they scroll back to the top; a while later they scroll back to the row being fetched.
    enum class Phase { Following, AwayAtTheTop, BackAtTheFetchedRow } phase = Phase::Following;
    bool followedBeforeScrollingAway = false;
    bool pulledBack = false;
    QTimer user;
    user.setInterval(2);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (phase == Phase::Following && isPreloaded(25)) {
            followedBeforeScrollingAway = scroll.value() > 0 && isInView(25);
            scroll.setValue(0);
            phase = Phase::AwayAtTheTop;
        } else if (phase == Phase::AwayAtTheTop) {
            pulledBack = pulledBack || scroll.value() != 0;
            if (isPreloaded(40)) {
                int fetched = 41;
                while (fetched < kChapters - 1 && isPreloaded(fetched)) ++fetched;
                list_->scrollTo(list_->model()->index(fetched, 0));
                phase = Phase::BackAtTheFetchedRow;
            }
        }
    });
    user.start();
    QTest::mouseClick(preload_, Qt::LeftButton);
    user.stop();

    EXPECT_EQ(preloadClicked_, 1);
    EXPECT_TRUE(followedBeforeScrollingAway);
    EXPECT_EQ(phase, Phase::BackAtTheFetchedRow);
    EXPECT_FALSE(pulledBack);
    EXPECT_TRUE(isInView(kChapters - 1));
    for (int row = 0; row < kChapters; ++row) EXPECT_TRUE(isPreloaded(row)) << row;
}

TEST_F(PreloadInWindowTest, SpaceOnPreloadLeavesTheFocusOnItForTheNextSpace) {
    serveSlowBook(test::generatedBook(4, 1), std::chrono::milliseconds(20));
    open();
    preload_->setFocus();
    QWidget* focusWhileRunning = nullptr;
    QTimer::singleShot(0, &window_, [&] { focusWhileRunning = QApplication::focusWidget(); });
    QTest::keyClick(preload_, Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 1);
    // Disabled while it runs, the button could not keep the focus.
    EXPECT_NE(focusWhileRunning, preload_);
    EXPECT_TRUE(preload_->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), preload_);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 2);
    EXPECT_EQ(exportClicked_, 0);
}

TEST_F(PreloadInWindowTest, FocusTheUserMovedDuringAPreloadStaysWhereTheyPutIt) {
    serveSlowBook(test::generatedBook(4, 1), std::chrono::milliseconds(20));
    open();
    preload_->setFocus();
    QTimer::singleShot(0, &window_, [&] {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list_->visualRect(list_->model()->index(3, 0)).center());
    });
    QTest::keyClick(preload_, Qt::Key_Space);
    EXPECT_EQ(preloadClicked_, 1);
    EXPECT_EQ(QApplication::focusWidget(), list_);
}

// Links and titles that are not valid GBK reach the server and the book as they stood in the
// index page.
TEST_F(PreloadInWindowTest, LinksThatAreNotValidGbkAreFetchedAsGiven) {
    test::SampleBook book = test::generatedBook(2, 1);
    const std::string links[] = {"\x80\xff.html", "\xfe\x81\x30.html"};
    const std::string titles[] = {"\x80 one", "two \xff\xff"};
    Text index = test::indexPage(book);
    for (std::size_t k = 0; k < 2; ++k) {
        // Swapped into the page after it has become GBK, so that no conversion touches them.
        const auto swap = [&index](const std::string& from, const std::string& to) {
            index.replace(index.find(from), from.size(), to);
        };
        swap("\"" + book.chapters[k].link + "\"", "\"" + links[k] + "\"");
        swap(utf8ToGbk(book.chapters[k].title) + "</a>", titles[k] + "</a>");
        site_.serve(kIndexPath + links[k],
                    test::Page{.headers = {{"Content-Type", "text/html"}},
                               .body = test::chapterPage(book, book.chapters[k])});
    }
    site_.serve(kIndexPath, test::Page{.headers = {{"Content-Type", "text/html"}}, .body = index});
    open();
    ASSERT_EQ(window_.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(window_.cellText(row, 0), titles[row]);
        EXPECT_EQ(window_.cellText(row, 1), links[row]);
    }
    QTest::mouseClick(preload_, Qt::LeftButton);
    ASSERT_EQ(book_.chapterTexts.size(), 2u);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(window_.cellText(row, 2), utf8ToGbk("√")) << row;
        EXPECT_EQ(book_.chapterTexts[static_cast<std::size_t>(row)],
                  test::expectedChapterText(book.chapters[static_cast<std::size_t>(row)]));
    }
}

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
