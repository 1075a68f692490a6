#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace zanbo {

// Text from a web page made safe to print on a terminal: control characters (C0, DEL, C1),
// which could move the cursor or start an escape sequence, become "?", and ill-formed UTF-8
// becomes U+FFFD.
std::string printableText(std::string_view utf8);

// A GBK text for one line of a terminal, printable as above.
std::string printableLine(const Text& gbk);

// A message box's GBK text as terminal lines: UTF-8, each line printable, joined by "\n".
std::string printableMessage(const Text& gbk);

}  // namespace zanbo
