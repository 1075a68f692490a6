/*
 * Tests showSystemMessage, which shows a text in a modal box with one OK button and returns once
 * the box is dismissed. showAndRead records what the box shows into a ShownBox, presses OK, and
 * returns the record, so each test checks the record after the call returns. The tests cover the
 * caption, ownerless application modality, the box's size against the screen, CRLF shown as line
 * breaks, scrolling for large texts, room for the caption, and dismissal by Enter and Esc.
 */
#include "app/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include "support/gui_test_support.h"

namespace zanbo {
namespace {

using test::childNamed;
using test::DialogAnswerer;

// modal and hasParent start opposite to what the tests expect, so a box that is never seen fails
// those checks.
struct ShownBox {
    QString caption;
    QString text;
    bool modal = false;
    bool hasParent = true;
    QRect frame;
    // Number of push buttons anywhere inside the box.
    int buttons = 0;
    // The scroll bars' maxima; 0 means the text fits without scrolling in that direction.
    int verticalScroll = 0;
    int horizontalScroll = 0;
    Qt::WindowFlags flags;
};

// Shows text in the message box and reads what the box shows before pressing its OK button.
ShownBox showAndRead(const QString& text) {
    ShownBox shown;
    DialogAnswerer answerer(QStringLiteral("messageBox"), [&](QWidget& box) {
        shown.caption = box.windowTitle();
        // Only application modality counts, not modality to a single window.
        shown.modal = box.windowModality() == Qt::ApplicationModal;
        shown.hasParent = box.parentWidget() != nullptr;
        shown.frame = box.frameGeometry();
        shown.flags = box.windowHandle()->flags();
        shown.buttons = static_cast<int>(box.findChildren<QPushButton*>().size());
        auto* view = childNamed<QTextEdit>(box, QStringLiteral("messageText"));
        shown.text = view->toPlainText();
        shown.verticalScroll = view->verticalScrollBar()->maximum();
        shown.horizontalScroll = view->horizontalScrollBar()->maximum();
        EXPECT_TRUE(view->isReadOnly());
        childNamed<QPushButton>(box, QStringLiteral("okButton"))->click();
    });
    showSystemMessage(text);
    // Exactly one box must have been shown and answered.
    EXPECT_EQ(answerer.answered(), 1);
    return shown;
}

TEST(MessageBoxTest, ShowsTheTextUnderItsCaptionWithOneButtonAndNoOwner) {
    const ShownBox shown = showAndRead(QStringLiteral("书名：某书\r\n作者：某人"));
    EXPECT_EQ(shown.caption, QStringLiteral("信息："));
    // The CRLF pair becomes a single line break in the box's plain text.
    EXPECT_EQ(shown.text, QStringLiteral("书名：某书\n作者：某人"));
    EXPECT_TRUE(shown.modal);
    EXPECT_FALSE(shown.hasParent);
    EXPECT_EQ(shown.buttons, 1);
    EXPECT_EQ(shown.verticalScroll, 0);
    EXPECT_EQ(shown.horizontalScroll, 0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A two-line text gives a box smaller than half the available screen in each direction.
    EXPECT_LT(shown.frame.width(), screen.width() / 2);
    EXPECT_LT(shown.frame.height(), screen.height() / 2);
}

TEST(MessageBoxTest, ATextLargerThanTheScreenStaysInsideItAndScrolls) {
    QString chapter;
    for (int line = 0; line < 2'000; ++line) {
        chapter += QStringLiteral("  第%1段，").arg(line) + QString(80, QChar(0x5b57)) +
                   QStringLiteral("\r\n");
    }
    // 2,000 lines of about 90 characters each, plus 5,000 'x' with no break, make a text far
    // larger than the screen in both directions.
    chapter += QString(5'000, 'x');  // one word far wider than the screen
    const ShownBox shown = showAndRead(chapter);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame must stay inside the available screen area, with the text scrolling inside it
    // instead.
    EXPECT_TRUE(screen.contains(shown.frame)) << shown.frame.width() << "x" << shown.frame.height();
    EXPECT_GT(shown.verticalScroll, 0);
    EXPECT_EQ(shown.text, QString(chapter).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// A title bar shows the caption beside its buttons; the box leaves room for both, whatever
// short text it holds, and asks for a close button only.
TEST(MessageBoxTest, EveryBoxIsWideEnoughForItsWholeCaptionAndHasOnlyACloseButton) {
    const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int captionWidth = titleFont.horizontalAdvance(QStringLiteral("信息："));
    // Allows two title-font heights for each title-bar button, the same allowance the input box
    // test uses.
    const int closeButtonRoom = 2 * titleFont.height();
    for (const QString& text : {QString(), QStringLiteral("x"), QStringLiteral("导出成功!"),
                                QStringLiteral("书名：\r\n作者：")}) {
        SCOPED_TRACE(text.toStdString());
        const ShownBox shown = showAndRead(text);
        EXPECT_GE(shown.frame.width(), captionWidth + 2 * closeButtonRoom);
        EXPECT_TRUE(shown.flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(shown.flags & Qt::WindowTitleHint);
        EXPECT_FALSE(shown.flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(shown.flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(shown.text, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

TEST(MessageBoxTest, EmptyTextStillShowsTheBox) {
    const ShownBox shown = showAndRead(QString());
    EXPECT_EQ(shown.caption, QStringLiteral("信息："));
    EXPECT_EQ(shown.text, QString());
}

TEST(MessageBoxTest, EnterAndEscDismissIt) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        DialogAnswerer answerer(QStringLiteral("messageBox"),
                                [key](QWidget& box) { QTest::keyClick(&box, key); });
        showSystemMessage(QStringLiteral("导出成功!"));
        EXPECT_EQ(answerer.answered(), 1);
    }
}

}  // namespace
}  // namespace zanbo
