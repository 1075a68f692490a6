/*
 * Through replaceText, each line break followed by four blanks becomes two blanks.
 */
#include "workflow/paragraph_indents.h"

#include "text/text_search.h"

namespace zanbo {

Text collapseParagraphIndents(std::string_view chapterText) {
    return replaceText(chapterText, "\r\n    ", "  ");
}

}  // namespace zanbo
