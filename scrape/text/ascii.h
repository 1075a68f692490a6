#pragma once

#include <string>
#include <string_view>

namespace zanbo {

// The white space of HTML and CSS: blank, tab, LF, FF and CR.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// HTTP's optional white space around a field value or list member, and the blanks of a
// user-dirs.dirs line.
constexpr bool isBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// What C's isspace accepts in the "C" locale: HTML's white space and the vertical tab.
constexpr bool isCSpace(char c) {
    return isAsciiSpace(c) || c == '\v';
}

// Names, tokens and selectors compare in ASCII letter case only; other bytes stay as they are.
constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowerAscii(c);
    return lower;
}

// Without the characters at either end that isSpace accepts.
template <typename IsSpace = bool (*)(char)>
constexpr std::string_view trimmed(std::string_view text, IsSpace isSpace = isAsciiSpace) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace zanbo
