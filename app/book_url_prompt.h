#pragma once

#include "workflow/book_state.h"

namespace zanbo {

// Asks for the book's index address until a non-empty one is confirmed and stores it, converted
// to GBK but otherwise exactly as typed, in book.bookUrl. Returns at once when it is set.
void promptForBookUrl(BookState& book);

}  // namespace zanbo
