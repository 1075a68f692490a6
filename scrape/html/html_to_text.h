#pragma once

#include <string_view>

#include "text/text.h"

namespace zanbo {

// The text of an HTML fragment as a browser's innerText reads it inside a body element:
// markup gone, character references decoded, br and block edges as "\r\n" (a blank line around
// paragraphs), table cells separated by tabs, collapsible white space folded; scripts, styles,
// comments and whatever the hidden attribute, inline style, the fragment's own simple style
// rules or a closed details element hide are left out. GBK in, GBK out with the best fit of
// utf8ToGbkBestFit; never fails (bad HTML and bytes that are no GBK still give text), and takes
// time and memory roughly linear in the fragment's size whatever its markup.
Text htmlToText(std::string_view fragment);
// The same for a fragment it may free once it has read it, so that a huge one is not held to
// the end.
Text htmlToTextReleasing(Text fragment);

}  // namespace zanbo
