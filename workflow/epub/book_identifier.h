#pragma once

#include <string>
#include <string_view>

namespace zanbo {

// "urn:uuid:" and the name-based UUID (version 5, SHA-1, URL namespace) of the book's address
// in UTF-8: the same book gets the same identifier on every run, so a reader's library takes a
// new download as an update.
std::string bookIdentifier(std::string_view utf8BookUrl);

}  // namespace zanbo
