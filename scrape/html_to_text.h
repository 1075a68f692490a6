#pragma once

#include <string_view>

#include "text.h"

namespace zanbo {

// The text of an HTML fragment as a browser's innerText reads it inside a body element:
// markup gone, character references decoded, br and block edges as "\r\n", collapsible white
// space folded, scripts, styles and comments left out. GBK in, GBK out; never fails (bad HTML
// and bytes that are no GBK still give text).
Text htmlToText(std::string_view fragment);

}  // namespace zanbo
