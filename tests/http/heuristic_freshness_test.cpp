// The lifetime a caller may give responses that say nothing of their freshness.
#include <gtest/gtest.h>

#include "http/cache_rules.h"

namespace zanbo {
namespace {

using namespace std::chrono;

const HttpTime kNow = sys_days(2026y / December / 12) + 12h;
constexpr seconds kThirtyDays = days(30);

ResponseHeaders fields(std::initializer_list<std::pair<const char*, std::string>> list) {
    ResponseHeaders headers;
    for (const auto& [name, value] : list) headers.set(name, value);
    return headers;
}

TEST(HeuristicFreshness, GivenOnlyWhereTheResponseSaysNothing) {
    const struct {
        const char* name;
        ResponseHeaders headers;
        bool storable;
        seconds lifetime;
    } cases[] = {
        {"nothing said", fields({}), true, kThirtyDays},
        {"Content-Type only", fields({{"Content-Type", "text/html"}}), true, kThirtyDays},
        {"Last-Modified", fields({{"Last-Modified", formatHttpDate(kNow - days(100))}}), true,
         kThirtyDays},
        {"max-age=0", fields({{"Cache-Control", "max-age=0"}}), true, 0s},
        {"max-age=60", fields({{"Cache-Control", "max-age=60"}}), true, 60s},
        {"Expires passed",
         fields({{"Expires", formatHttpDate(kNow - 1h)}, {"Date", formatHttpDate(kNow)}}), true,
         0s},
        {"Expires that does not parse", fields({{"Expires", "0"}}), false, 0s},
        {"no-cache", fields({{"Cache-Control", "no-cache"}}), false, 0s},
        {"must-revalidate", fields({{"Cache-Control", "must-revalidate"}}), false, 0s},
        {"no-store", fields({{"Cache-Control", "no-store"}}), false, 0s},
        {"Vary on Cookie", fields({{"Vary", "Cookie"}}), false, kThirtyDays},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isStorable(200, c.headers, kThirtyDays), c.storable) << c.name;
        EXPECT_EQ(freshnessLifetime(c.headers, kNow, kThirtyDays), c.lifetime) << c.name;
    }
}

TEST(HeuristicFreshness, PlainRulesWithoutIt) {
    EXPECT_FALSE(isStorable(200, fields({})));
    EXPECT_EQ(freshnessLifetime(fields({}), kNow), 0s);
    // Only a final 200 is kept on the heuristic's word.
    EXPECT_FALSE(isStorable(404, fields({}), kThirtyDays));
    EXPECT_FALSE(isStorable(301, fields({{"Location", "/x"}}), kThirtyDays));
}

TEST(HeuristicFreshness, FreshUntilTheLifetimeHasPassedSinceTheFetch) {
    const ResponseHeaders headers = fields({});
    const auto fetchedAgo = [](seconds ago) { return ResponseTimes{kNow - ago, kNow - ago}; };
    EXPECT_TRUE(isFresh(headers, fetchedAgo(days(29)), kNow, kThirtyDays));
    EXPECT_FALSE(isFresh(headers, fetchedAgo(days(31)), kNow, kThirtyDays));
    EXPECT_FALSE(isFresh(headers, fetchedAgo(days(29)), kNow));
    EXPECT_FALSE(
        isFresh(fields({{"Cache-Control", "no-cache"}}), fetchedAgo(0s), kNow, kThirtyDays));
}

}  // namespace
}  // namespace zanbo
