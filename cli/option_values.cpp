/*
 * Checks and converts option values, and writes usage errors, for the command-line parsers.
 */
#include "cli/option_values.h"

#include <algorithm>
#include <cmath>

#include "workflow/chinese_conversion.h"

namespace zanbo {

std::optional<std::chrono::microseconds> delayOfSeconds(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // Rounded to whole microseconds: 1.5 seconds becomes 1500000.
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

std::string conversionNameError(std::string_view name) {
    const auto names = chineseConversionNames();
    if (std::find(names.begin(), names.end(), name) != names.end()) return {};
    // The valid names are joined with ", ", in the order chineseConversionNames gives them.
    std::string valid;
    for (const std::string_view known : names) {
        valid += valid.empty() ? "" : ", ";
        valid += known;
    }
    return "--convert 只能是 / must be one of: " + valid;
}

void explainUsageError(std::ostream& err, std::string_view what, std::string_view hint) {
    // No newline is added after the hint, so the hint must end its own line.
    err << "zanbo-cli: 用法错误 / usage error: " << what << '\n' << hint << std::flush;
}

}  // namespace zanbo
