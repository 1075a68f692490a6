#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTimer>
#include <QWidget>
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

// Answers modal dialogs from a timer: each time a top-level widget of that object name is
// visible, answer is called with it once. A dialog that the answer leaves open is not answered
// again. Stops when it goes away.
class DialogAnswerer {
public:
    DialogAnswerer(const QString& objectName, std::function<void(QWidget&)> answer);
    ~DialogAnswerer();
    int answered() const { return answered_; }

private:
    QString objectName_;
    std::function<void(QWidget&)> answer_;
    std::unique_ptr<QTimer> poll_;
    QWidget* lastAnswered_ = nullptr;
    int answered_ = 0;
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

}  // namespace zanbo::test
