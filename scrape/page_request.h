#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text.h"

namespace zanbo {

// A page's GET request as it goes out: the address in canonical form and the header lines the
// system adds, in their order.
struct PageRequest {
    std::string url;
    std::vector<std::string> headerLines;
};

// Builds the request for address, or nothing when it is not an absolute http or https address.
// White space around the address is dropped; spaces and other unsafe bytes are percent-encoded
// and dot segments resolved. The Referer line names the address itself.
std::optional<PageRequest> makePageRequest(const Text& address);

}  // namespace zanbo
