#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zanbo {

inline constexpr int UsageError = 2;

// A day: anything longer is a slip of the finger, not a pace.
inline constexpr double kLongestDelaySeconds = 86'400;

// --delay in seconds, as the session takes it; nothing for a value that is no number (CLI11's
// range check lets "nan" through).
std::optional<std::chrono::microseconds> delayOfSeconds(double seconds);

// Why --convert's value is refused, listing the valid ones; empty when it is one of them.
std::string conversionNameError(std::string_view name);

// Explains a usage error on err, then how to get help.
void explainUsageError(std::ostream& err, std::string_view what, std::string_view hint);

}  // namespace zanbo
