// Loaded into the real zanbo executable with LD_PRELOAD by the end-to-end test, it plays the
// user: types the book address into the prompt, dismisses each message box, presses 预载 once
// every chapter is listed, presses 导出 once every row is marked, then closes the window with
// Esc. It keeps answering prompts and message boxes, and pressing Esc, until the program ends.
// Each message's text goes to the log as one line, its line breaks written as "\n".
//   ZANBO_DRIVER_ADDRESS   the address to type
//   ZANBO_DRIVER_CHAPTERS  how many rows the index gives
//   ZANBO_DRIVER_LOG       the file that receives the messages
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPollMilliseconds = 20;
// Esc again when the window is still there this long after the last one.
constexpr int kCloseAgainMilliseconds = 1000;
// A step that never comes would otherwise leave the program waiting for a user forever.
constexpr int kGiveUpMilliseconds = 120'000;
constexpr int kGaveUpExitCode = 3;

QWidget* visibleTopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible()) return widget;
    }
    return nullptr;
}

QTableWidget* visibleChapterList() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) continue;
        if (auto* list = widget->findChild<QTableWidget*>(QStringLiteral("超级列表框1"))) {
            return list;
        }
    }
    return nullptr;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// Queued: a click may open a modal loop, and inside the poll timer's own call that loop would
// never see the timer again.
void click(const QWidget& parent, const QString& buttonName) {
    if (auto* button = parent.findChild<QAbstractButton*>(buttonName)) {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }
}

class UserScript final : public QObject {
public:
    // Owned by the application, so it goes with it.
    UserScript()
        : QObject(QCoreApplication::instance()),
          address_(qEnvironmentVariable("ZANBO_DRIVER_ADDRESS")),
          chapters_(qEnvironmentVariableIntValue("ZANBO_DRIVER_CHAPTERS")),
          log_(std::fopen(qPrintable(qEnvironmentVariable("ZANBO_DRIVER_LOG")), "w")) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &UserScript::step);
        poll->start(kPollMilliseconds);
        QTimer::singleShot(kGiveUpMilliseconds, this, [this] {
            logLine("gave up at step " + QString::number(static_cast<int>(stage_)));
            std::_Exit(kGaveUpExitCode);
        });
    }

private:
    enum class Stage { WaitingForRows, Preloading, Exporting, Closing };

    // Runs from the poll timer, also inside the nested event loops of dialogs and fetch waits,
    // so each action advances the stage before it may block.
    void step() {
        if (QWidget* prompt = visibleTopLevel(QStringLiteral("inputBox"))) {
            if (auto* answer = prompt->findChild<QLineEdit*>(QStringLiteral("answer"))) {
                answer->setText(address_);
            }
            click(*prompt, QStringLiteral("confirmButton"));
            return;
        }
        if (QWidget* message = visibleTopLevel(QStringLiteral("messageBox"))) {
            if (auto* text = message->findChild<QTextEdit*>(QStringLiteral("messageText"))) {
                logLine(text->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
            }
            if (stage_ == Stage::Exporting) stage_ = Stage::Closing;
            click(*message, QStringLiteral("okButton"));
            return;
        }
        QTableWidget* list = visibleChapterList();
        if (list == nullptr) return;
        QWidget& window = *list->window();
        switch (stage_) {
            case Stage::WaitingForRows:
                if (list->rowCount() < chapters_) return;
                stage_ = Stage::Preloading;
                click(window, QStringLiteral("按钮1"));
                return;
            case Stage::Preloading:
                // A failed chapter is marked too: the test reads the outcome from the log and
                // the book file instead of waiting here until it gives up.
                for (int row = 0; row < list->rowCount(); ++row) {
                    const QTableWidgetItem* mark = list->item(row, 2);
                    if (mark == nullptr || mark->text().isEmpty()) return;
                }
                stage_ = Stage::Exporting;
                click(window, QStringLiteral("按钮2"));
                return;
            case Stage::Closing:
                // Keys go to the active window, which the message box has only just given back.
                if (!window.isActiveWindow()) {
                    window.activateWindow();
                    return;
                }
                if (sinceEscape_.isValid() && !sinceEscape_.hasExpired(kCloseAgainMilliseconds)) {
                    return;
                }
                sinceEscape_.start();
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Escape);
                return;
            case Stage::Exporting:
                return;
        }
    }

    void logLine(const QString& line) {
        if (!log_) return;
        std::fprintf(log_.get(), "%s\n", line.toUtf8().constData());
        std::fflush(log_.get());
    }

    QString address_;
    int chapters_;
    LogFile log_;
    Stage stage_ = Stage::WaitingForRows;
    QElapsedTimer sinceEscape_;
};

// Runs once the program has made its QApplication.
void startUserScript() {
    new UserScript();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startUserScript)
