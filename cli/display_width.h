#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zanbo {

// Terminal columns that UTF-8 text takes: East Asian wide and full-width characters take two,
// combining marks and format characters none, everything else one. Each ill-formed sequence
// counts as one column, as a terminal shows one replacement character for it.
std::size_t displayWidth(std::string_view utf8);

// The longest prefix of utf8, cut at a character boundary, that fits in columns; when it had to
// be cut, it ends in "…" within those columns.
std::string fitToWidth(std::string_view utf8, std::size_t columns);

}  // namespace zanbo
