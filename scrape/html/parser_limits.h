#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

// The HTML parser's work per tag grows with the elements open and with the formatting elements
// it must reopen, and per attribute with the attributes of the tag, so hostile markup could cost
// it time and memory by the square of its size. Browsers bound the nesting depth the same way.
inline constexpr std::size_t kMaxOpenElements = 256;
inline constexpr std::size_t kMaxOpenFormattingElements = 12;
inline constexpr std::size_t kMaxAttributesAsWritten = 16;

// Attributes that decide what is shown; the text of a fragment depends on no others.
bool isRenderingAttribute(std::string_view lowerCaseName);

// When html holds more than the parser should be given, a copy that keeps its text and the
// markup that shapes it but:
// - start tags beyond kMaxOpenElements open elements, or beyond kMaxOpenFormattingElements
//   formatting elements since the last table cell, go (with their end tags; their text stays,
//   and a br stands for each block that goes);
// - start tags with more than kMaxAttributesAsWritten attributes keep only the first of each
//   rendering attribute; html and body tags keep none.
// The open elements are followed as the parser's tree construction would, closely enough that
// ordinary markup is never cut; otherwise nothing.
std::optional<std::string> limitForParser(std::string_view html);

}  // namespace zanbo
