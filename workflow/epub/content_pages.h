#pragma once

#include <string>
#include <string_view>

#include "workflow/epub/epub_contents.h"

namespace zanbo {

// The one style sheet: paragraphs take the site's indent as text-indent.
std::string_view styleSheet();

// Title, author and the address the book came from.
std::string titlePage(const EpubContents& book);

// A chapter's page: its title as the heading, then each non-blank line of its GBK text as a
// paragraph, the line's leading blanks turned into the style sheet's indent. An empty text
// gives a page that says the chapter is missing.
std::string chapterPage(std::string_view title, std::string_view gbkText);

}  // namespace zanbo
