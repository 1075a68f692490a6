#pragma once

#include "text/text.h"

namespace zanbo {

// Shorter than this (in characters, blanks not counted), a chapter text that holds one of the
// site's placeholder notices is the notice, not the chapter.
inline constexpr int kPlaceholderMaxCharacters = 200;

// Whether a chapter's converted text is the site's "not typed in yet" notice.
bool isPlaceholderChapter(const Text& text);

}  // namespace zanbo
