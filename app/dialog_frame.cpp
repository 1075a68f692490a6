#include "app/dialog_frame.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace zanbo {
namespace {

// Room beside the caption, in title font heights: a window manager that centres the caption
// keeps the space of the close button free on both sides, with padding and an icon.
constexpr int kTitleBarChromeInLineHeights = 6;

}  // namespace

Qt::WindowFlags closeOnlyDialogFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

int captionFittingWidth(const QString& caption) {
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    return title.horizontalAdvance(caption) + kTitleBarChromeInLineHeights * title.height();
}

}  // namespace zanbo
