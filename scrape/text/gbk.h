#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace zanbo {

// UTF-8 to GBK. Each maximal ill-formed UTF-8 subsequence and each character that code page
// 936 lacks becomes "?"; U+00A0 becomes a blank, as the Windows best-fit table maps it.
Text utf8ToGbk(std::string_view utf8);

// GBK to UTF-8 over Microsoft's code page 936 table; bytes that form no character become
// U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

}  // namespace zanbo
