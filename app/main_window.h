#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/qt_fetch_waiter.h"
#include "workflow/book_view.h"

class QEventLoop;
class QPushButton;

namespace zanbo {

class ChapterList;

// What the window's events call. Each may be empty; none takes arguments.
struct WindowHandlers {
    // Once, while the window is still hidden.
    std::function<void()> created;
    // Once, the first time the window becomes active, or shortly after it is first shown where
    // the window manager does not activate it.
    std::function<void()> firstActivated;
    std::function<void()> preloadClicked;
    std::function<void()> exportClicked;
    // A list row has gained the focus.
    std::function<void()> currentRowChanged;
};

// The program's one window: the chapter list and the buttons 预载 and 导出. It is the view the
// workflow works through; Texts cross into it as GBK and are shown as Unicode.
class MainWindow final : public QWidget, public BookView {
public:
    MainWindow();
    ~MainWindow() override;

    void setHandlers(WindowHandlers handlers);

    // Raises the created event, then shows and activates the window, and returns once the
    // first-activated handler has returned or the window has closed.
    void open();
    // Runs the message loop until the window has closed and no handler of it is still running;
    // returns at once when that is already so.
    void runMessageLoop();
    bool isClosed() const { return closed_; }

    int appendRow(const Text& title) override;
    void setCellText(int row, int column, const Text& text) override;
    void setCellToolTip(int row, int column, const Text& tip) override;
    Text cellText(int row, int column) const override;
    int rowCount() const override;
    int currentRow() const override;
    void setCaption(const Text& caption) override;
    void showMessage(const Text& text) override;
    void processPendingEvents() override;
    FetchWaiter& fetchWaiter() override { return waiter_; }
    // Disabling moves the keyboard focus off 预载; enabling gives it back if nothing else took it.
    void setPreloadEnabled(bool enabled) override;
    // Scrolls, a moment later, to the row a Preload fetches while the row before it is in view:
    // a user who has scrolled elsewhere is left there until they scroll back.
    void scrollToRow(int row) override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void markActivated();
    void raiseFirstActivated();
    void fitFrameToOuterSize();
    void centreOnPrimaryScreen();
    void runHandler(const std::function<void()>& handler);
    void endIfDone();

    ChapterList* list_ = nullptr;
    QPushButton* preloadButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QtFetchWaiter waiter_;
    WindowHandlers handlers_;

    int runningHandlers_ = 0;
    bool closed_ = false;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    // Raises first-activated for a window that is shown but never activated.
    QTimer activationFallback_;
    bool preloadHadFocus_ = false;
    // Where disabling 预载 moved the focus.
    QPointer<QWidget> focusAfterPreloadDisabled_;
    bool startupDone_ = false;
    bool inMessageLoop_ = false;
    bool rowChangePending_ = false;
    // Scrolls to the row a Preload asked for last.
    QTimer followTimer_;
    int rowToFollow_ = -1;
    QEventLoop* startupLoop_ = nullptr;
    // When processPendingEvents last let the events run.
    QElapsedTimer eventsLastRun_;
};

}  // namespace zanbo
