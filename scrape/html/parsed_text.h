#pragma once

#include <string_view>

#include "html/text_layout.h"

namespace zanbo {

// Appends the rendered text of any HTML fragment (UTF-8, well-formed) through the parser, in
// time and memory roughly linear in its size: the markup is bounded first, and a parse that
// would still cost too much gives way to stripping the markup.
void appendParsedText(std::string_view utf8, TextLayout& text);

}  // namespace zanbo
