#pragma once

#include <chrono>

#include "workflow/epub/epub_book.h"

namespace zanbo {

// Writes the book as an EPUB 3 file that EPUB 2 readers also open, through sink: the mimetype
// first and stored, the container, the package document, nav.xhtml and toc.ncx, the style
// sheet, a title page and one page per chapter, into fd, an empty file open for reading and
// writing. modified is the time the book is dated. False when the archive could not be made or
// written.
bool writeEpub(const EpubBook& book, int fd,
               std::chrono::system_clock::time_point modified = std::chrono::system_clock::now());

}  // namespace zanbo
