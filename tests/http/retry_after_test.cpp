#include "http/retry_after.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

using namespace std::chrono;

TEST(ParseRetryAfter, SecondsOrADateAndNothingElse) {
    const HttpTime now = sys_days(2026y / December / 13) + 6h;
    const struct {
        const char* value;
        std::optional<seconds> wait;
    } cases[] = {
        {"120", 120s},
        {"0", 0s},
        {" \t7 ", 7s},
        {"007", 7s},
        {"99999999999999999999999999", kLongestRetryAfter},
        {"Sun, 13 Dec 2026 06:00:02 GMT", 2s},
        {"Sunday, 13-Dec-26 06:01:00 GMT", 60s},
        {"Sun Dec 13 07:00:00 2026", 3600s},
        // A date past asks for no wait.
        {"Sun, 13 Dec 2026 05:59:59 GMT", 0s},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0s},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1.5", std::nullopt},
        {"5 seconds", std::nullopt},
        {"0x10", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 13 Dec 2026 06:00:02", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRetryAfter(c.value, now), c.wait) << c.value;
}

}  // namespace
}  // namespace zanbo
