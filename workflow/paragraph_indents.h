#pragma once

#include <string_view>

#include "text/text.h"

namespace zanbo {

// The site indents paragraphs with four no-break spaces after a line break; a kept chapter
// has each "\r\n" + four blanks replaced by two blanks.
Text collapseParagraphIndents(std::string_view chapterText);

}  // namespace zanbo
