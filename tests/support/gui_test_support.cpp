#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>

namespace zanbo::test {

QWidget* findVisibleTopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible()) return widget;
    }
    return nullptr;
}

void typeText(QWidget& widget, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &release);
    }
}

DialogAnswerer::DialogAnswerer(const QString& objectName, std::function<void(QWidget&)> answer)
    : objectName_(objectName), answer_(std::move(answer)), poll_(std::make_unique<QTimer>()) {
    poll_->setInterval(10);
    QObject::connect(poll_.get(), &QTimer::timeout, [this] {
        QWidget* dialog = findVisibleTopLevel(objectName_);
        if (dialog == nullptr) {
            lastAnswered_ = nullptr;
            return;
        }
        if (dialog == lastAnswered_) return;
        lastAnswered_ = dialog;
        ++answered_;
        answer_(*dialog);
        if (!dialog->isVisible()) lastAnswered_ = nullptr;
    });
    poll_->start();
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
