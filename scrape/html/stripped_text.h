#pragma once

#include <string_view>

#include "html/text_layout.h"

namespace zanbo {

// The text of HTML that is too costly to parse as it stands, in time and memory linear in its
// size: its markup is reduced to line breaks, paragraph and block edges, with scripts, styles
// and comments left out, and the result is parsed piece by piece. What the full parse would
// hide by style or structure may show.
void appendStrippedText(std::string_view utf8, TextLayout& text);

}  // namespace zanbo
