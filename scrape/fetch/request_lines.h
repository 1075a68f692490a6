#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace zanbo {

// A page's GET request as it goes out: the address in canonical form and the header lines the
// system adds, in their order.
struct PageRequest {
    std::string url;
    // The address as the caller gave it, as the Referer line carries it.
    std::string referer;
    std::vector<std::string> headerLines;
};

// Builds the request for address, or nothing when it is not an absolute http or https address.
// White space around the address is dropped; characters unsafe in an address are
// percent-encoded with upper-case hex, existing escapes kept, and dot segments resolved. The
// Referer line names the address itself, before that canonical form.
std::optional<PageRequest> makePageRequest(const Text& address);

}  // namespace zanbo
