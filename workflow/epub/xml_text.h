#pragma once

#include <string>
#include <string_view>

namespace zanbo {

// Appends UTF-8 text escaped for XML content and attribute values. Control characters are left
// out (tab, line feed and carriage return stay): XML forbids most of them and readers show
// none.
void appendXmlEscaped(std::string& out, std::string_view utf8);
std::string xmlEscaped(std::string_view utf8);

// A GBK title as a reader shows it: UTF-8, without control characters or surrounding blanks
// (ideographic ones included); fallback when nothing is left, since a table of contents entry
// must say something.
std::string displayTitle(std::string_view gbkTitle, std::string_view fallback);
// The same for a text already in UTF-8.
std::string displayText(std::string_view utf8, std::string_view fallback);

}  // namespace zanbo
