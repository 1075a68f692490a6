#pragma once

#include <string_view>

#include "html/text_layout.h"

namespace zanbo {

// Most chapters are nothing but text, br tags and a few character references such as &nbsp;.
// The parse tree of such a fragment is known without parsing (text and br elements side by
// side), so its text is laid out straight from the source, many times faster than the parser.
// Appends that text and returns true; returns false, leaving `text` half written, as soon as
// the fragment holds anything else. `utf8` must be well-formed.
bool appendTextWithBreaks(std::string_view utf8, TextLayout& text);

}  // namespace zanbo
