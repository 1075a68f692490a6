#pragma once

#include <string>

#include "workflow/epub/epub_contents.h"

namespace zanbo {

// META-INF/container.xml, which points readers at the package document.
std::string containerDocument();

// The package document: metadata, every file of the book, and the reading order (the title
// page, then the chapters in row order). EPUB 3, with the NCX that EPUB 2 readers look for.
std::string packageDocument(const EpubContents& book);

}  // namespace zanbo
