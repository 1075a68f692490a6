#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "http/http_date.h"

namespace zanbo {

// The wait a Retry-After value asks for, as seen at now: delta-seconds, or an HTTP date (one in
// the past asks for none). Nothing for a value that is neither. A count too large to hold is
// kept at kLongestRetryAfter, which is longer than any wait a caller honours.
std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, HttpTime now);

inline constexpr std::chrono::seconds kLongestRetryAfter{999'999'999};

}  // namespace zanbo
