/*
 * Lets GUI tests find, type into and answer top-level widgets with no user present. DialogAnswerer
 * checks from a QTimer every 10 ms, which fires only while an event loop runs, such as a modal
 * dialog's own. It calls the answer once for each newly shown dialog of its object name, and again
 * after a pause if the dialog stays visible. MessageBoxCloser builds on it, recording each message
 * text before clicking OK.
 */
#include "support/gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTextEdit>
#include <chrono>

namespace zanbo::test {
namespace {

constexpr int kPollInterval = 10;
// Long enough for an answer that closes its dialog through the event queue, also in a
// sanitized build on a busy machine.
constexpr std::chrono::milliseconds kAnswerAgainAfter{1000};
// Number of answers given to one dialog before it is forced closed and the test fails.
constexpr int kTries = 3;

}  // namespace

// When several visible widgets match, returns the first in topLevelWidgets order.
QWidget* findVisibleTopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible()) return widget;
    }
    return nullptr;
}

void typeText(QWidget& widget, const QString& text) {
    for (const QChar character : text) {
        // Key_unknown carrying the character as text, so a widget that inserts the event's text
        // takes it whatever the key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &release);
    }
}

DialogAnswerer::DialogAnswerer(const QString& objectName, std::function<void(QWidget&)> answer)
    : objectName_(objectName), answer_(std::move(answer)), poll_(std::make_unique<QTimer>()) {
    poll_->setInterval(kPollInterval);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] { answerShownDialog(); });
    poll_->start();
}

// A newly seen dialog resets tries_ and counts once in answered_. The same dialog is answered
// again only after kAnswerAgainAfter. A dialog that ignores its answer is answered at about 0, 1
// and 2 seconds, and closed as a failure at about 3.
void DialogAnswerer::answerShownDialog() {
    // An answer that opens a modal loop of its own is not answered over.
    if (answering_) return;
    QWidget* dialog = findVisibleTopLevel(objectName_);
    if (dialog == nullptr) {
        lastAnswered_ = nullptr;
        return;
    }
    if (dialog != lastAnswered_) {
        lastAnswered_ = dialog;
        tries_ = 0;
        ++answered_;
    } else if (sinceAnswer_.elapsed() < kAnswerAgainAfter.count()) {
        return;
    } else if (tries_ >= kTries) {
        ADD_FAILURE() << "dialog " << objectName_.toStdString() << " left open by its answer";
        // reject ends a modal exec loop; close and hide also cover widgets that are not QDialogs.
        if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
        dialog->close();
        dialog->hide();
        lastAnswered_ = nullptr;
        return;
    }
    ++tries_;
    sinceAnswer_.start();
    answering_ = true;
    answer_(*dialog);
    answering_ = false;
    // A dialog closed and shown again is a new question, whatever its address.
    if (lastAnswered_ && !lastAnswered_->isVisible()) lastAnswered_ = nullptr;
}

DialogAnswerer::~DialogAnswerer() = default;

MessageBoxCloser::MessageBoxCloser()
    : answerer_(QStringLiteral("messageBox"), [this](QWidget& box) {
          if (auto* text = box.findChild<QTextEdit*>(QStringLiteral("messageText"))) {
              texts_.append(text->toPlainText());
          }
          if (auto* ok = box.findChild<QAbstractButton*>(QStringLiteral("okButton"))) ok->click();
      }) {}

}  // namespace zanbo::test
