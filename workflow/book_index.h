#pragma once

#include "text/text.h"

namespace zanbo {

// What the index page tells of a book, as GBK Texts.
struct BookIndex {
    Text title;
    Text author;
    // One per chapter, in the site's order. An anchor with a single-quoted href gives a title
    // but no link, so links may be fewer than titles; a title's link is the one at its place.
    TextList chapterTitles;
    TextList chapterLinks;
};

// Cuts the title, author and chapter list out of the index page by the site's markers.
BookIndex parseBookIndex(const Text& page);

}  // namespace zanbo
