#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

namespace zanbo {

// The modal one-line input box, caption "请输入：": a prompt above an edit field that starts
// with its initial text fully selected, "确认输入(&O)" as the default button and "取消(&C)".
class InputBox final : public QDialog {
public:
    InputBox(const QString& prompt, const QString& initialText);

    // The edit field's text as typed when confirmed; nothing when cancelled or closed.
    static std::optional<QString> ask(const QString& prompt, const QString& initialText);

private:
    QLineEdit* answer_;
};

}  // namespace zanbo
