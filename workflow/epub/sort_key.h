#pragma once

#include <string>
#include <string_view>

namespace zanbo {

// A title's or a name's sort key for a reader's library: Chinese characters in pinyin without
// tones, everything in lower-case ASCII letters and digits, words parted by single blanks, so
// Chinese and Latin titles sort together. Empty when nothing of the text can be spelled so.
std::string sortKey(std::string_view utf8);

}  // namespace zanbo
