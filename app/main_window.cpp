#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "app/chapter_list.h"
#include "app/message_box.h"
#include "app/window_geometry.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

constexpr qint64 kPendingEventsIntervalMs = 10;

// How long a shown window waits for the window manager to activate it. Managers that prevent
// focus stealing may never do so, and the index would not load until the user clicked.
constexpr std::chrono::milliseconds kActivationGrace{300};

// How long after a Preload asks for a row the list scrolls to it.
constexpr std::chrono::milliseconds kFollowDelay{5};

QString fromGbk(const Text& text) {
    return QString::fromStdString(gbkToUtf8(text));
}

// "[*]" in a window title marks where Qt puts its modified flag; doubled it shows as itself.
QString literalWindowTitle(QString title) {
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

QPushButton* newPushButton(const QString& text, const QString& name, const QRect& place,
                           QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    // Enter does nothing of the window's own, so neither button takes it.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

}  // namespace

MainWindow::MainWindow() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(literalWindowTitle(QStringLiteral("Zanbo小说网下载器 http://www.example.com/")));
    setWindowIcon(QIcon(QStringLiteral(":/icons/zanbo.png")));
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
    setPalette(windowPalette);
    setAutoFillBackground(true);

    setFixedSize(kMainWindowOuterSize);
    centreOnPrimaryScreen();
    createControls();

    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    followTimer_.setSingleShot(true);
    followTimer_.setInterval(kFollowDelay);
    connect(&followTimer_, &QTimer::timeout, this, [this] {
        if (!closed_) list_->followRow(rowToFollow_);
    });

    activationFallback_.setSingleShot(true);
    activationFallback_.setInterval(kActivationGrace);
    connect(&activationFallback_, &QTimer::timeout, this, &MainWindow::markActivated);
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    const QFont guiFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    list_ = new ChapterList(this);
    list_->setObjectName(QStringLiteral("超级列表框1"));
    list_->setGeometry(8, 8, 472, 304);
    list_->setFont(guiFont);
    preloadButton_ = newPushButton(QStringLiteral("预载"), QStringLiteral("按钮1"),
                                   QRect(312, 320, 80, 32), this);
    preloadButton_->setFont(guiFont);
    exportButton_ = newPushButton(QStringLiteral("导出"), QStringLiteral("按钮2"),
                                  QRect(400, 320, 80, 32), this);
    exportButton_->setFont(guiFont);
    setTabOrder(list_, preloadButton_);
    setTabOrder(preloadButton_, exportButton_);

    connect(preloadButton_, &QPushButton::clicked, this,
            [this] { runHandler(handlers_.preloadClicked); });
    connect(exportButton_, &QPushButton::clicked, this,
            [this] { runHandler(handlers_.exportClicked); });
    // A mouse press moves the focus before it selects; raising the event after the press has
    // been handled lets the handler see the new selection, and keeps a message box it opens out
    // of the list's own mouse handling. Moves that arrive together raise it once.
    connect(list_, &ChapterList::focusedRowGained, this, [this] {
        if (rowChangePending_) return;
        rowChangePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                rowChangePending_ = false;
                runHandler(handlers_.currentRowChanged);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::setHandlers(WindowHandlers handlers) {
    handlers_ = std::move(handlers);
}

void MainWindow::open() {
    // Closing the window, not the last window, ends the program; Qt's own rule would also end it
    // when a message box closes after the window, or stop a handler's nested wait.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    runHandler(handlers_.created);
    if (closed_) return;
    show();
    activateWindow();
    if (startupDone_ || closed_) return;
    QEventLoop startup;
    startupLoop_ = &startup;
    startup.exec();
    startupLoop_ = nullptr;
}

void MainWindow::runMessageLoop() {
    if (closed_ && runningHandlers_ == 0) return;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    inMessageLoop_ = true;
    QCoreApplication::exec();
    inMessageLoop_ = false;
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) markActivated();
    if (event->type() == QEvent::Show && !shownOnce_) {
        shownOnce_ = true;
        if (!activatedOnce_) activationFallback_.start();
    }
    return QWidget::event(event);
}

void MainWindow::markActivated() {
    activationFallback_.stop();
    if (activatedOnce_) return;
    // Marked before the handler runs and never cleared: a message box closing, or the user
    // coming back from another program, activates the window again without loading twice.
    activatedOnce_ = true;
    QMetaObject::invokeMethod(this, &MainWindow::raiseFirstActivated, Qt::QueuedConnection);
}

void MainWindow::raiseFirstActivated() {
    fitFrameToOuterSize();
    repaint();
    runHandler(handlers_.firstActivated);
    startupDone_ = true;
    if (startupLoop_ != nullptr && runningHandlers_ == 0) startupLoop_->quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window only hides: a handler waiting in a fetch may still hold it as its view.
    event->accept();
    closed_ = true;
    activationFallback_.stop();
    followTimer_.stop();
    waiter_.abandonWaits();
    endIfDone();
}

void MainWindow::runHandler(const std::function<void()>& handler) {
    if (!handler || closed_) return;
    ++runningHandlers_;
    struct Return {
        MainWindow& window;
        ~Return() {
            --window.runningHandlers_;
            window.endIfDone();
        }
    } onReturn{*this};
    handler();
}

void MainWindow::endIfDone() {
    if (!closed_ || runningHandlers_ > 0) return;
    if (inMessageLoop_) {
        QCoreApplication::exit(0);
    } else if (startupLoop_ != nullptr) {
        startupLoop_->quit();
    }
}

// The outer size is that of the frame; once a window manager has framed the window, the client
// area gives up what its frame and title bar take.
void MainWindow::fitFrameToOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize client = kMainWindowOuterSize - frame;
    if (client == size() || client.isEmpty()) return;
    setFixedSize(client);
    centreOnPrimaryScreen();
}

void MainWindow::centreOnPrimaryScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.topLeft() + centredWindowOrigin(screen.size(), kMainWindowOuterSize));
}

int MainWindow::appendRow(const Text& title) {
    if (closed_) return -1;
    return list_->appendRow(title);
}

void MainWindow::setCellText(int row, int column, const Text& text) {
    if (closed_) return;
    list_->setCellText(row, column, text);
}

void MainWindow::setCellToolTip(int row, int column, const Text& tip) {
    if (closed_) return;
    list_->setCellToolTip(row, column, tip);
}

Text MainWindow::cellText(int row, int column) const {
    if (closed_) return {};
    return list_->cellText(row, column);
}

int MainWindow::rowCount() const {
    return closed_ ? 0 : list_->rowCount();
}

int MainWindow::currentRow() const {
    return closed_ ? -1 : list_->selectedRow();
}

void MainWindow::setCaption(const Text& caption) {
    if (closed_) return;
    setWindowTitle(literalWindowTitle(fromGbk(caption)));
}

void MainWindow::showMessage(const Text& text) {
    // The title and author of a book whose window the user has closed would only hold up the end.
    if (closed_) return;
    showSystemMessage(fromGbk(text));
}

void MainWindow::processPendingEvents() {
    // Called once per row of an index: each call that finds rows added repaints the list, which
    // costs far more than adding the rows. Running the events once per interval keeps the window
    // as lively to the eye and hand while a 10,000-chapter index loads in a fraction of a second.
    if (eventsLastRun_.isValid() && !eventsLastRun_.hasExpired(kPendingEventsIntervalMs)) return;
    QCoreApplication::processEvents();
    eventsLastRun_.start();
}

void MainWindow::setPreloadEnabled(bool enabled) {
    if (enabled == preloadButton_->isEnabled()) return;
    if (!enabled) {
        // A Preload starts: the view follows its rows from wherever the user is.
        list_->startFollowing();
        preloadHadFocus_ = focusWidget() == preloadButton_;
        preloadButton_->setEnabled(false);
        focusAfterPreloadDisabled_ = focusWidget();
        return;
    }
    preloadButton_->setEnabled(true);
    // Space pressed again on the button the user left focused runs 预载 again, not 导出.
    if (preloadHadFocus_ && focusWidget() == focusAfterPreloadDisabled_) {
        preloadButton_->setFocus(Qt::OtherFocusReason);
    }
    preloadHadFocus_ = false;
    focusAfterPreloadDisabled_ = nullptr;
}

void MainWindow::scrollToRow(int row) {
    if (closed_) return;
    // A Preload asks just before it fetches the row. Scrolling then, with the repaint it brings,
    // would hold up the request, and a worker that has just been started may wait for this
    // thread's processor; a moment later the request is out. Rows asked for meanwhile are
    // followed together.
    rowToFollow_ = row;
    if (!followTimer_.isActive()) followTimer_.start();
}

}  // namespace zanbo
