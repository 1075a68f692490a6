#pragma once

#include <string_view>

#include "text/text.h"

namespace zanbo {

// Position (from 1) of the first occurrence of pattern in text at or after position from,
// or kNotFound. The cursor steps over two-byte characters, so no match is tried at a
// character's second byte; bytes compare exactly. An empty pattern is found at 1 whenever
// the search range is not empty.
int findText(std::string_view text, std::string_view pattern, int from);

// Every occurrence of pattern, found as findText finds it, replaced by replacement; the
// replaced output is not searched again.
Text replaceText(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace zanbo
