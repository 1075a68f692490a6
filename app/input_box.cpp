/*
 * Builds and runs a modal one-line input dialog. The constructor lays out a plain-text prompt, an
 * edit field that starts with its initial text and a row of confirm and cancel buttons wired to
 * accept and reject, then fixes the dialog's size. ask creates a box on its own stack, runs it
 * with exec, and reads the field only when the result is Accepted, so cancelling or closing the
 * box yields no value.
 */
#include "app/input_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/dialog_frame.h"

namespace zanbo {
namespace {

// In pixels: the field keeps this width even when the prompt and buttons would need less.
constexpr int kMinimumFieldWidth = 320;

}  // namespace

InputBox::InputBox(const QString& prompt, const QString& initialText) {
    setObjectName(QStringLiteral("inputBox"));
    setWindowTitle(QStringLiteral("请输入："));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(closeOnlyDialogFlags());

    auto* promptLabel = new QLabel(prompt, this);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    promptLabel->setTextFormat(Qt::PlainText);

    answer_ = new QLineEdit(this);
    answer_->setObjectName(QStringLiteral("answer"));
    // QLineEdit stops at 32767 characters unless told otherwise.
    answer_->setMaxLength(std::numeric_limits<int>::max());
    answer_->setMinimumWidth(kMinimumFieldWidth);
    answer_->setText(initialText);
    // With all of it selected, the first key typed replaces the initial text instead of adding to
    // it.
    answer_->selectAll();
    promptLabel->setBuddy(answer_);

    auto* confirmButton = new QPushButton(QStringLiteral("确认输入(&O)"), this);
    confirmButton->setObjectName(QStringLiteral("confirmButton"));
    // As the default button it takes Enter pressed in the edit field, so Enter confirms the input.
    confirmButton->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(confirmButton);
    buttonRow->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLabel);
    layout->addWidget(answer_);
    layout->addLayout(buttonRow);
    const QSize fitting = sizeHint();
    // sizeHint is read after the layout is complete, so it covers the label, the field and the
    // buttons; the caption's width can only widen the box, and fixing the size keeps the user from
    // resizing it.
    setFixedSize(std::max(fitting.width(), captionFittingWidth(windowTitle())), fitting.height());
    answer_->setFocus();
}

std::optional<QString> InputBox::ask(const QString& prompt, const QString& initialText) {
    InputBox box(prompt, initialText);
    // The box is destroyed when ask returns, so its text is taken out while it still exists.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.answer_->text();
}

}  // namespace zanbo
