/*
 * Tests InputBox::ask, which shows a modal box and returns either the confirmed text or
 * std::nullopt. Each test registers a DialogAnswerer for the object name "inputBox"; its callback
 * inspects or operates the box while ask() runs, and the test then checks what ask() returned. The
 * tests cover the box's texts, buttons and title bar, that the answer comes back exactly as typed
 * with no length limit, and the three ways to leave without an answer.
 */
#include "app/input_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "support/gui_test_support.h"

namespace zanbo {
namespace {

using test::childNamed;
using test::DialogAnswerer;
using test::typeText;

const QString kPrompt = QStringLiteral("请输入小说网址!");
const QString kSample = QStringLiteral("http://www.example.com/book/2/2593/");

TEST(InputBoxTest, ShowsPromptAndInitialTextFullySelectedWithItsTwoButtons) {
    bool inspected = false;
    // The flag shows that the callback ran at all; if no box were found, none of the checks inside
    // would run and the test would pass without checking anything.
    DialogAnswerer answerer(QStringLiteral("inputBox"), [&](QWidget& box) {
        inspected = true;
        EXPECT_EQ(box.windowTitle(), QStringLiteral("请输入："));
        EXPECT_TRUE(box.isModal());
        EXPECT_EQ(box.parentWidget(), nullptr);
        EXPECT_EQ(childNamed<QLabel>(box, QStringLiteral("prompt"))->text(), kPrompt);
        auto* answer = childNamed<QLineEdit>(box, QStringLiteral("answer"));
        EXPECT_EQ(answer->text(), kSample);
        // The whole initial text starts selected, so the first keystroke replaces it.
        EXPECT_EQ(answer->selectedText(), kSample);
        EXPECT_EQ(box.focusWidget(), answer);
        auto* confirm = childNamed<QPushButton>(box, QStringLiteral("confirmButton"));
        auto* cancel = childNamed<QPushButton>(box, QStringLiteral("cancelButton"));
        EXPECT_EQ(confirm->text(), QStringLiteral("确认输入(&O)"));
        EXPECT_TRUE(confirm->isDefault());
        EXPECT_EQ(cancel->text(), QStringLiteral("取消(&C)"));
        EXPECT_FALSE(cancel->isDefault());
        // Enter in the field confirms through the default button.
        QTest::keyClick(answer, Qt::Key_Return);
    });
    // Confirming without typing returns the initial text unchanged.
    EXPECT_EQ(InputBox::ask(kPrompt, kSample), kSample);
    EXPECT_TRUE(inspected);
}

TEST(InputBoxTest, ShowsItsWholeCaptionBesideAMereCloseButton) {
    const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // Allows two title-font heights for each title-bar button; with a title font 20 pixels high,
    // the box must be at least the caption's width plus 80 pixels wide.
    const int closeButtonRoom = 2 * titleFont.height();
    Qt::WindowFlags flags;
    int width = 0;
    DialogAnswerer answerer(QStringLiteral("inputBox"), [&](QWidget& box) {
        flags = box.windowHandle()->flags();
        width = box.frameGeometry().width();
        box.close();
    });
    // The shortest prompt gives the narrowest box.
    EXPECT_EQ(InputBox::ask(QString(), QString()), std::nullopt);
    EXPECT_GE(width, titleFont.horizontalAdvance(QStringLiteral("请输入：")) + 2 * closeButtonRoom);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST(InputBoxTest, TypingReplacesTheSelectedTextAndIsKeptAsTyped) {
    // Leading and trailing spaces and non-ASCII letters must come back exactly, with no trimming.
    const QString typed = QStringLiteral("  http://小说.example.org/书/ ");
    DialogAnswerer answerer(QStringLiteral("inputBox"), [&](QWidget& box) {
        typeText(*childNamed<QLineEdit>(box, QStringLiteral("answer")), typed);
        childNamed<QPushButton>(box, QStringLiteral("confirmButton"))->click();
    });
    EXPECT_EQ(InputBox::ask(kPrompt, kSample), typed);
}

TEST(InputBoxTest, TheFieldSetsNoLengthLimit) {
    // Over 70,000 characters, beyond QLineEdit's default maximum length of 32767, so this passes
    // only if the field's limit is above that default.
    const QString longAddress = QStringLiteral("http://www.example.com/") + QString(70'000, 'a');
    DialogAnswerer answerer(QStringLiteral("inputBox"), [&](QWidget& box) {
        auto* answer = childNamed<QLineEdit>(box, QStringLiteral("answer"));
        // Selecting all and then inserting replaces the whole text in one step.
        answer->selectAll();
        answer->insert(longAddress);
        childNamed<QPushButton>(box, QStringLiteral("confirmButton"))->click();
    });
    EXPECT_EQ(InputBox::ask(kPrompt, kSample), longAddress);
}

TEST(InputBoxTest, CancelEscAndClosingGiveNoAnswer) {
    const std::function<void(QWidget&)> ways[] = {
        [](QWidget& box) { childNamed<QPushButton>(box, QStringLiteral("cancelButton"))->click(); },
        [](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); },
        [](QWidget& box) { box.close(); },
    };
    for (const auto& way : ways) {
        // A fresh answerer for each way, so answered() counts only that way's box: exactly one box
        // for each call to ask().
        DialogAnswerer answerer(QStringLiteral("inputBox"), way);
        EXPECT_EQ(InputBox::ask(kPrompt, kSample), std::nullopt);
        EXPECT_EQ(answerer.answered(), 1);
    }
}

}  // namespace
}  // namespace zanbo
