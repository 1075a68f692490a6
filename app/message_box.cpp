/*
 * Shows a text in a modal box: a read-only but selectable text view above one centred OK button.
 * The constructor turns every line end into a line feed, fills the view and lays it out; fitToText
 * then picks a text width between the button or caption minimum and five eighths of the screen,
 * lets the document wrap the text to that width to learn its height, caps the height at what the
 * screen leaves, and centres the box. showSystemMessage builds one box and returns once it closes.
 */
#include "app/message_box.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/dialog_frame.h"

namespace zanbo {
namespace {

// Room left on the screen for the frame and title bar that a window manager adds.
constexpr QSize kFrameAllowance{16, 48};

// Lines as wide as the screen are hard to read: wrap at this share of its width instead.
constexpr int kWrapWidthNumerator = 5;
// With an available width of 1920 pixels, less the 16 allowed for the frame, text wraps at 1904 *
// 5 / 8 = 1190 pixels.
constexpr int kWrapWidthDenominator = 8;

// The workflow's texts end their lines in CR LF, which a text view would break twice.
QString withLineFeeds(QString text) {
    // CR LF is replaced first so that it becomes a single line feed; replacing lone CRs first
    // would turn it into two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

int widestLine(const QString& text, const QFontMetrics& metrics) {
    int widest = 0;
    // Splits on line feeds only, so the text must already have been through withLineFeeds; an
    // empty text is one empty line, width 0.
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    }
    return widest;
}

}  // namespace

MessageBox::MessageBox(const QString& text) {
    setObjectName(QStringLiteral("messageBox"));
    setWindowTitle(QStringLiteral("信息："));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(closeOnlyDialogFlags());

    auto* textView = new QTextEdit(this);
    textView->setObjectName(QStringLiteral("messageText"));
    textView->setReadOnly(true);
    textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView->setFrameShape(QFrame::NoFrame);
    textView->setLineWrapMode(QTextEdit::WidgetWidth);
    textView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    textView->setAcceptRichText(false);
    QPalette textPalette = textView->palette();
    // The Base colour is set to the window colour, so the text view has the window's background
    // instead of an edit field's.
    textPalette.setColor(QPalette::Base, textPalette.color(QPalette::Window));
    textView->setPalette(textPalette);
    const QString shownText = withLineFeeds(text);
    textView->setPlainText(shownText);

    auto* okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(okButton);
    buttonRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView);
    layout->addLayout(buttonRow);

    fitToText(*textView, *okButton, shownText);
    okButton->setFocus();
}

void MessageBox::fitToText(QTextEdit& textView, QWidget& okButton, const QString& text) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen->availableGeometry().size() - kFrameAllowance;
    const QMargins margins = layout()->contentsMargins();
    const int chromeWidth = margins.left() + margins.right();
    const int chromeHeight =
        margins.top() + margins.bottom() + layout()->spacing() + okButton.sizeHint().height();

    QTextDocument& document = *textView.document();
    // The document margin is rounded up, counted on both sides, and one pixel is added, so the
    // widest line still fits and is not wrapped by rounding: a 300-pixel line with a margin of 4
    // asks for 309.
    const int documentMargin = static_cast<int>(std::ceil(document.documentMargin()));
    const int wrapWidth = available.width() * kWrapWidthNumerator / kWrapWidthDenominator;
    // captionFittingWidth measures the whole dialog, so the layout margins are taken off to
    // compare it with the text width alone.
    const int narrowest =
        std::max(okButton.sizeHint().width(), captionFittingWidth(windowTitle()) - chromeWidth);
    const int textWidth = std::clamp(
        widestLine(text, textView.fontMetrics()) + 2 * documentMargin + 1, narrowest, wrapWidth);
    document.setTextWidth(textWidth);
    // After setTextWidth, the document's height is that of the text wrapped at textWidth.
    const int textHeight = static_cast<int>(std::ceil(document.size().height()));

    // Fixed scroll bar policies: one that came and went while the view is laid out would change
    // the wrap width, and with it the height that the text needs.
    const int maxTextHeight = available.height() - chromeHeight;
    const bool scrolls = textHeight > maxTextHeight;
    textView.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView.setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // When the view scrolls, the box grows by the scroll bar's width so the text keeps the width
    // it was wrapped at.
    const int scrollBarWidth =
        scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
    // Neither side exceeds the available area; a taller text scrolls inside the capped height.
    const QSize size(std::min(textWidth + scrollBarWidth + chromeWidth, available.width()),
                     std::min(textHeight, maxTextHeight) + chromeHeight);
    setFixedSize(size);
    const QRect screenArea = screen->availableGeometry();
    // Centred in the available area, offset by its origin.
    move(screenArea.x() + (screenArea.width() - size.width()) / 2,
         screenArea.y() + (screenArea.height() - size.height()) / 2);
}

void showSystemMessage(const QString& text) {
    MessageBox box(text);
    box.exec();
}

}  // namespace zanbo
