#pragma once

#include <QDialog>
#include <QString>

class QTextEdit;

namespace zanbo {

// The program's message box: caption "信息：", the text, one OK button, no icon and no owner.
// It is sized to its text but never larger than the screen, and scrolls a text that does not
// fit, such as a whole chapter.
class MessageBox final : public QDialog {
public:
    explicit MessageBox(const QString& text);

private:
    void fitToText(QTextEdit& textView, QWidget& okButton, const QString& text);
};

// Shows text in the program's message box, application-modal; returns once it is dismissed.
void showSystemMessage(const QString& text);

}  // namespace zanbo
