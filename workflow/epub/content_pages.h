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
// The same page for a text already in UTF-8, in a book of that language (a BCP 47 tag), saying
// missing for an empty text.
std::string chapterPageOfUtf8(std::string_view title, std::string_view utf8Text,
                              std::string_view language, std::string_view missing);

}  // namespace zanbo
