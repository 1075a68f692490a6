#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

namespace zanbo::test {

// The visible top-level widget of that object name, or nullptr.
QWidget* findVisibleTopLevel(const QString& objectName);

// The child of that object name inside parent; fails the test when there is none.
template <typename Widget>
Widget* childNamed(const QWidget& parent, const QString& objectName) {
    auto* child = parent.findChild<Widget*>(objectName);
    if (child == nullptr) ADD_FAILURE() << "no child named " << objectName.toStdString();
    return child;
}

// Types text into widget with one key event per character, so that any text, Chinese
// included, can be typed (QTest::keyClicks only knows Latin-1 keys).
void typeText(QWidget& widget, const QString& text);

// Answers modal dialogs from a timer for as long as it lives: each time a top-level widget of
// that object name is shown, answer is called with it. A dialog that the answer leaves open (an
// assertion inside it failed, say) is answered again a little later, and after a few tries it is
// closed and the test fails, so no modal dialog is left waiting for a user who never comes.
class DialogAnswerer {
public:
    DialogAnswerer(const QString& objectName, std::function<void(QWidget&)> answer);
    ~DialogAnswerer();
    // How many dialogs were shown and answered; answering one again does not count.
    int answered() const { return answered_; }

private:
    void answerShownDialog();

    QString objectName_;
    std::function<void(QWidget&)> answer_;
    std::unique_ptr<QTimer> poll_;
    QPointer<QWidget> lastAnswered_;
    QElapsedTimer sinceAnswer_;
    int tries_ = 0;
    int answered_ = 0;
    bool answering_ = false;
};

// Presses the OK button of the program's message box whenever one is shown.
class MessageBoxCloser {
public:
    MessageBoxCloser();
    int closed() const { return answerer_.answered(); }
    // The texts shown, in order.
    const QStringList& texts() const { return texts_; }

private:
    QStringList texts_;
    DialogAnswerer answerer_;
};

// Long enough for any wait that must end on its own; ends a wait that never would.
inline constexpr std::chrono::milliseconds kLongWait{60'000};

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

}  // namespace zanbo::test
