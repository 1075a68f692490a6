#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace zanbo {

// UTF-8 to GBK with the best fit that the platform's default replacement gives text coming back
// from a document: U+00A0, U+2002 and U+2004-U+200A become a blank and U+2003 (em space) the
// full-width blank U+3000, so indents keep their width; zero-width characters vanish; any other
// character that code page 936 lacks becomes its compatibility form (NFKC) when that is in
// GBK, else ICU's fallback mapping (U+00A5 to U+FFE5), else "?", as does malformed UTF-8.
Text utf8ToGbkBestFit(std::string_view utf8);

// The best fit above, and how many characters of the UTF-8 text GBK could not hold as they were
// (each written as its best fit), so a user can be told what a GBK file changed.
struct BestFitGbk {
    Text text;
    std::size_t unwritable = 0;
};
BestFitGbk utf8ToGbkBestFitCounted(std::string_view utf8);

}  // namespace zanbo
