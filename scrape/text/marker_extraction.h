#pragma once

#include <string_view>

#include "text/text.h"

namespace zanbo {

// Cuts out the text between startMarker and the next endMarker: the first such piece, or with
// all every piece in source order. matches is emptied first and then receives each piece (an
// empty piece included, so only the list tells an empty match from none). When a further start
// marker begins before the end marker, the piece begins behind that one instead (one level).
// Returns a copy of the first piece, or the empty text.
Text extractBetween(std::string_view source, std::string_view startMarker,
                    std::string_view endMarker, TextList& matches, bool all);

// The first piece alone, for callers that have no use for the list.
Text extractFirst(std::string_view source, std::string_view startMarker,
                  std::string_view endMarker);

// Every piece, in source order.
TextList extractAll(std::string_view source, std::string_view startMarker,
                    std::string_view endMarker);

}  // namespace zanbo
