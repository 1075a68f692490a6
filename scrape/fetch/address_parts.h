#pragma once

#include <string>
#include <vector>

namespace zanbo {

// The host of an absolute address as a certificate names it: an IPv6 address without its
// brackets, a name without a final dot. Empty when the address has none.
std::string hostOf(const std::string& url);

// The scheme, host and port of an absolute address, in lower case with the port always written
// out, as "https://example.com:443"; empty when it has none.
std::string originOf(const std::string& url);

// The address without its user name, password and login options; unchanged when it has none.
std::string withoutCredentials(const std::string& url);

// The request's header lines with any user name and password taken out of the Referer line's
// address, which names the page as the caller gave it.
std::vector<std::string> linesWithoutCredentials(std::vector<std::string> lines);

}  // namespace zanbo
