#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zanbo {

// The address with each character that may not stand for itself in an address (RFC 3986)
// percent-encoded with upper-case hex, existing escapes kept: control characters, the blank,
// bytes of 0x80 and above, " < > \ ^ ` { | }, and a "%" that begins no escape. This is what
// libcurl's parser is given, for the request and for its Referer alike.
std::string addressForParser(std::string_view address);

// The text with its control characters percent-encoded and nothing else changed.
std::string withControlsEscaped(std::string_view text);

// The host of an absolute address as a certificate names it: an IPv6 address without its
// brackets, a name without a final dot. Empty when the address has none.
std::string hostOf(const std::string& url);

// The scheme, host and port of an absolute address, in lower case with the port always written
// out, as "https://example.com:443"; empty when it has none.
std::string originOf(const std::string& url);

// The address without its user name, password and login options, as libcurl's parser reads
// them; unchanged when it has none, and empty when that parser cannot read it at all.
std::string withoutCredentials(const std::string& url);

// The request's header lines with any user name and password taken out of the Referer line's
// address, which names the page as the caller gave it. The address is read by libcurl's parser,
// as the request's own is; a Referer it cannot read is left out.
std::vector<std::string> linesWithoutCredentials(std::vector<std::string> lines);

}  // namespace zanbo
