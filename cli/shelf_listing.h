#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "shelf/shelf_store.h"

namespace zanbo {

// "《title》" for the terminal, or the address for a book whose index was never read.
std::string shownBookName(const ShelfBook& book);

// A time as ISO 8601 in UTC ("2026-12-13T14:05:53Z").
std::string isoTime(ShelfTime time);

// The shelf, a book a line; or with json one JSON array of objects.
void printShelf(const std::vector<ShelfBook>& books, bool json, std::ostream& out);

}  // namespace zanbo
