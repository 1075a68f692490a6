#pragma once

#include <QPoint>
#include <QSize>

namespace zanbo {

// The main window's outer size, frame and title bar included.
inline constexpr QSize kMainWindowOuterSize{494, 383};

// Top-left corner that centres a window of outer size window on a screen of size screen, with
// signed integer division that drops the remainder, so a window larger than the screen starts
// above and left of it.
constexpr QPoint centredWindowOrigin(QSize screen, QSize window) {
    return {(screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2};
}

}  // namespace zanbo
