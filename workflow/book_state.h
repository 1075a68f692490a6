#pragma once

#include "text/text.h"

namespace zanbo {

// What the program knows of the one book it handles; lives from start-up to exit.
struct BookState {
    // The index page's address exactly as typed; chapter addresses are it plus a link.
    Text bookUrl;
    Text bookTitle;
    Text bookAuthor;
    // Member k belongs to list row k. An empty member is a chapter that has no text (yet).
    TextList chapterTexts;
};

}  // namespace zanbo
