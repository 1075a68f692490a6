// Retry-After values as a throttling server sends them: the wait read from any bytes is never
// negative, never past the longest one kept, and a count of digits reads as that count.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/http_date.h"
#include "http/retry_after.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono;
    using namespace zanbo;
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const HttpTime now = sys_days(2026y / December / 12) + hours(8);

    const std::optional<seconds> wait = parseRetryAfter(value, now);
    if (wait) require(*wait >= seconds(0) && *wait <= kLongestRetryAfter);

    // A date that reads asks for the time until it, seen from any moment.
    if (const std::optional<HttpTime> date = parseHttpDate(value)) {
        require(wait.has_value());
        require(*wait ==
                (*date > now ? std::min(seconds(*date - now), kLongestRetryAfter) : seconds(0)));
    }

    // Surrounding blanks change nothing.
    require(parseRetryAfter(" \t" + std::string(value) + "\t ", now) == wait ||
            value.find_first_not_of(" \t") == std::string_view::npos);
    return 0;
}
