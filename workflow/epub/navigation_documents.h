#pragma once

#include <string>

#include "workflow/epub/epub_contents.h"

namespace zanbo {

// nav.xhtml, the EPUB 3 table of contents: every chapter by its title, in row order. A book
// without chapters lists its title page, as a table of contents may not be empty.
std::string navigationDocument(const EpubContents& book);

// toc.ncx, the same list for EPUB 2 readers.
std::string ncxDocument(const EpubContents& book);

}  // namespace zanbo
