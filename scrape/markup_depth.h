#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

// The parser's cost grows with the square of the nesting depth, so a hostile page of nested
// elements could freeze the window for minutes. Browsers flatten beyond a fixed depth too.
inline constexpr int kMaxMarkupDepth = 2000;

// When html nests elements deeper than maxDepth, a copy without the start and end tags below
// that depth (their text stays); otherwise nothing. Depth is estimated from the tags alone:
// elements the parser closes by itself count as open, so the estimate errs on the deep side.
std::optional<std::string> flattenDeepMarkup(std::string_view html, int maxDepth = kMaxMarkupDepth);

}  // namespace zanbo
