#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zanbo {

using HttpTime = std::chrono::sys_seconds;

// An HTTP date in any of its three forms (IMF-fixdate, RFC 850, asctime); nothing for anything
// else, including the "0" that some servers send as Expires.
std::optional<HttpTime> parseHttpDate(std::string_view text);

// The IMF-fixdate form, as in "Sun, 06 Nov 1994 08:49:37 GMT".
std::string formatHttpDate(HttpTime time);

}  // namespace zanbo
