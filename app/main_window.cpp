#include "main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "chapter_list.h"
#include "gbk.h"
#include "message_box.h"
#include "window_geometry.h"

namespace zanbo {
namespace {

constexpr qint64 kPendingEventsIntervalMs = 10;

QString fromGbk(const Text& text) {
    return QString::fromStdString(gbkToUtf8(text));
}

Text toGbk(const QString& text) {
    return utf8ToGbk(text.toStdString());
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
    if (event->type() == QEvent::WindowActivate && !activatedOnce_) {
        // Marked before the handler runs and never cleared: a message box closing, or the user
        // coming back from another program, activates the window again without loading twice.
        activatedOnce_ = true;
        QMetaObject::invokeMethod(this, &MainWindow::raiseFirstActivated, Qt::QueuedConnection);
    }
    return QWidget::event(event);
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
    return list_->appendRow(fromGbk(title));
}

void MainWindow::setCellText(int row, int column, const Text& text) {
    if (closed_) return;
    list_->setCellText(row, column, fromGbk(text));
}

Text MainWindow::cellText(int row, int column) const {
    if (closed_) return {};
    return toGbk(list_->cellText(row, column));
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
    preloadButton_->setEnabled(enabled);
}

void MainWindow::scrollToRow(int row) {
    if (closed_ || row < 0 || row >= list_->rowCount()) return;
    list_->scrollTo(list_->model()->index(row, ChapterList::kTitleColumn));
}

}  // namespace zanbo
