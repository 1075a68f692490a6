#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

using HttpTime = std::chrono::sys_seconds;

// An HTTP date in exactly one of its three forms (IMF-fixdate, RFC 850, asctime), letter case
// and single blanks as written there; blanks around the whole value are the field's. Nothing for
// anything else, including the "0" that some servers send as Expires. Serves every date field:
// Date, Expires, Last-Modified, Retry-After.
std::optional<HttpTime> parseHttpDate(std::string_view text);

// The IMF-fixdate form, as in "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(HttpTime time);

}  // namespace zanbo
