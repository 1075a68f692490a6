/*
 * Collapses a CRLF followed by a four-space indent into two spaces, through replaceText.
 */
#include "chapter_whitespace.h"

#include "text_search.h"

namespace zanbo {

Text collapseParagraphIndents(std::string_view chapterText) {
    return replaceText(chapterText, "\r\n    ", "  ");
}

}  // namespace zanbo
