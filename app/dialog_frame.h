#pragma once

#include <QString>
#include <Qt>

namespace zanbo {

// The title bar the program asks for on its message and input boxes: the caption and a close
// button, no minimize or maximize button. (Qt adds the window menu that a close button needs.)
Qt::WindowFlags closeOnlyDialogFlags();

// The narrowest a dialog may be for a window manager to show its whole caption in the title
// bar beside the close button. The title bar's font is the window manager's, so this leaves
// room to spare.
int captionFittingWidth(const QString& caption);

}  // namespace zanbo
