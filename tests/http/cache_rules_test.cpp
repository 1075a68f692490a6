/*
 * Checks the HTTP cache rules: parsing Cache-Control and Age, whether a response may be stored,
 * whether it is fresh at a given time, whether it may be served stale, how a 304's lines merge
 * into stored headers, and which conditional request lines are added. Every time is an offset from
 * kNow, and fields builds headers from name–value pairs, so each case states only the lines it
 * needs. ResponseTimes is a pair of times, and the gap between them counts toward a response's
 * age.
 */
#include "http/cache_rules.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

using namespace std::chrono;

// A fixed instant, so header dates and check times are exact offsets and no result depends on the
// clock.
const HttpTime kNow = sys_days(2026y / December / 12) + 12h;

// Each pair is set in order. No case here repeats a name, so the order never decides a value.
ResponseHeaders fields(std::initializer_list<std::pair<const char*, std::string>> list) {
    ResponseHeaders headers;
    for (const auto& [name, value] : list) headers.set(name, value);
    return headers;
}

// For example, at(-1h) is the HTTP date one hour before kNow.
std::string at(seconds offset) {
    return formatHttpDate(kNow + offset);
}

TEST(ParseCacheControl, Directives) {
    // Directive names and the = allow any case and spaces around them, and a quoted value counts.
    // An unparsable or negative max-age gives 0s, and a huge one is capped at 2,147,483,648
    // seconds. The last max-age wins. no-cache with a field list counts as plain no-cache, and
    // public and private leave every checked field at its default.
    const struct {
        const char* value;
        CacheControl expected;
    } cases[] = {
        {"", {}},
        {"max-age=60", {.maxAge = 60s}},
        {"MAX-AGE = 60", {.maxAge = 60s}},
        {"max-age=\"60\"", {.maxAge = 60s}},
        {"max-age=abc", {.maxAge = 0s}},
        {"max-age=-5", {.maxAge = 0s}},
        {"max-age=99999999999999999999", {.maxAge = seconds(2'147'483'648)}},
        {"max-age=60, max-age=10", {.maxAge = 10s}},
        {"no-store", {.noStore = true}},
        {"no-cache=\"Set-Cookie\", private", {.noCache = true}},
        {"public, must-revalidate", {.mustRevalidate = true}},
        {" , ,no-cache,,", {.noCache = true}},
    };
    // Each field is compared on its own, with the raw header value as the failure message.
    for (const auto& c : cases) {
        const CacheControl control = parseCacheControl(c.value);
        EXPECT_EQ(control.noStore, c.expected.noStore) << c.value;
        EXPECT_EQ(control.noCache, c.expected.noCache) << c.value;
        EXPECT_EQ(control.mustRevalidate, c.expected.mustRevalidate) << c.value;
        EXPECT_EQ(control.maxAge, c.expected.maxAge) << c.value;
    }
}

TEST(IsStorable, StatusFreshnessAndVary) {
    const struct {
        // Status 200 is stored with any of max-age, Expires, Last-Modified or ETag. 301 and 308
        // need explicit freshness, so an ETag alone is refused. 206, 302, 404 and 500 are refused.
        // no-store refuses whatever else is present. Vary is accepted only on User-Agent, Accept,
        // Accept-Language and Referer; Cookie, Accept-Encoding or * refuse.
        const char* name;
        int status;
        ResponseHeaders headers;
        bool storable;
    } cases[] = {
        {"max-age", 200, fields({{"Cache-Control", "max-age=60"}}), true},
        {"Expires", 200, fields({{"Expires", at(60s)}}), true},
        {"Expires that does not parse", 200, fields({{"Expires", "0"}}), false},
        {"Last-Modified", 200, fields({{"Last-Modified", at(-1h)}}), true},
        {"ETag", 200, fields({{"ETag", "\"a\""}}), true},
        {"nothing", 200, {}, false},
        {"no-store wins", 200, fields({{"Cache-Control", "max-age=60, no-store"}}), false},
        {"404", 404, fields({{"Cache-Control", "max-age=60"}}), false},
        {"500", 500, fields({{"Cache-Control", "max-age=60"}}), false},
        {"206", 206, fields({{"Cache-Control", "max-age=60"}}), false},
        {"301 with max-age", 301,
         fields({{"Cache-Control", "max-age=60"}, {"Location", "http://h/b"}}), true},
        {"308 with Expires", 308, fields({{"Expires", at(60s)}, {"Location", "http://h/b"}}), true},
        {"301 with a validator only", 301, fields({{"ETag", "\"a\""}, {"Location", "http://h/b"}}),
         false},
        {"302 with max-age", 302,
         fields({{"Cache-Control", "max-age=60"}, {"Location", "http://h/b"}}), false},
        {"Vary on our fixed lines", 200,
         fields({{"Cache-Control", "max-age=60"}, {"Vary", "User-Agent, accept, Accept-Language"}}),
         true},
        {"Vary on Referer", 200, fields({{"Cache-Control", "max-age=60"}, {"Vary", "Referer"}}),
         true},
        {"Vary on Cookie", 200, fields({{"Cache-Control", "max-age=60"}, {"Vary", "Cookie"}}),
         false},
        {"Vary on Accept-Encoding", 200,
         fields({{"Cache-Control", "max-age=60"}, {"Vary", "Accept, Accept-Encoding"}}), false},
        {"Vary *", 200, fields({{"Cache-Control", "max-age=60"}, {"Vary", "*"}}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isStorable(c.status, c.headers), c.storable) << c.name;
    }
}

TEST(Freshness, LifetimeAndAge) {
    // Received at kNow with no time in transit, so the age is the time stored plus any Age line.
    const ResponseTimes justNow{kNow, kNow};
    const struct {
        const char* name;
        ResponseHeaders headers;
        // Worked cases. Age 50 plus 11s stored is 61s, past max-age=60. Last-Modified 10h before
        // Date gives a tenth, 1h, as the lifetime: fresh at 59min, stale at 61min. For a year-old
        // Last-Modified, that tenth is capped at a day. A Date 50s in the past adds 50s, while a
        // future Date subtracts nothing. Dates with doubled blanks or lower case do not parse:
        // Expires then counts as passed, and an invalid Date is replaced by the time received.
        seconds storedFor;
        bool fresh;
    } cases[] = {
        {"max-age, young", fields({{"Cache-Control", "max-age=60"}}), 59s, true},
        {"max-age, old", fields({{"Cache-Control", "max-age=60"}}), 60s, false},
        {"max-age over Expires",
         fields({{"Cache-Control", "max-age=10"}, {"Expires", at(1h)}, {"Date", at(0s)}}), 20s,
         false},
        {"Expires", fields({{"Expires", at(1h)}, {"Date", at(0s)}}), 30min, true},
        {"Expires passed", fields({{"Expires", at(1h)}, {"Date", at(0s)}}), 2h, false},
        {"Expires 0", fields({{"Expires", "0"}}), 0s, false},
        {"Expires before Date", fields({{"Expires", at(-1h)}, {"Date", at(0s)}}), 0s, false},
        {"Age counts", fields({{"Cache-Control", "max-age=60"}, {"Age", "50"}}), 11s, false},
        {"Age list: the first member counts",
         fields({{"Cache-Control", "max-age=3600"}, {"Age", "7200, 0"}}), 0s, false},
        {"Age list: later members do not",
         fields({{"Cache-Control", "max-age=3600"}, {"Age", "0, 7200"}}), 0s, true},
        {"Age list: an invalid first member is ignored",
         fields({{"Cache-Control", "max-age=3600"}, {"Age", "abc, 7200"}}), 0s, true},
        {"Expires with doubled blanks has passed",
         fields({{"Expires", "Thu, 18  Aug  2050 00:00:00 GMT"}, {"Date", at(0s)}}), 0s, false},
        {"Expires in lower case has passed",
         fields({{"Expires", "thu, 18 aug 2050 00:00:00 gmt"}, {"Date", at(0s)}}), 0s, false},
        {"an invalid Date is the time received",
         fields({{"Cache-Control", "max-age=60"}, {"Date", "Thu, 18  Aug  2000 00:00:00 GMT"}}),
         30s, true},
        {"an invalid Last-Modified gives no freshness",
         fields({{"Last-Modified", "Mon, 01 Jan  2024 00:00:00 GMT"}, {"Date", at(0s)}}), 0s,
         false},
        {"Date in the past counts", fields({{"Cache-Control", "max-age=60"}, {"Date", at(-50s)}}),
         11s, false},
        {"Date in the future does not rejuvenate",
         fields({{"Cache-Control", "max-age=60"}, {"Date", at(1h)}}), 61s, false},
        {"Last-Modified: a tenth of its age",
         fields({{"Last-Modified", at(-10h)}, {"Date", at(0s)}}), 59min, true},
        {"Last-Modified: then stale", fields({{"Last-Modified", at(-10h)}, {"Date", at(0s)}}),
         61min, false},
        {"Last-Modified: at most a day",
         fields({{"Last-Modified", at(-hours(24 * 365))}, {"Date", at(0s)}}), 25h, false},
        {"Last-Modified: a day is fresh",
         fields({{"Last-Modified", at(-hours(24 * 365))}, {"Date", at(0s)}}), 23h, true},
        {"Last-Modified in the future", fields({{"Last-Modified", at(1h)}}), 0s, false},
        {"no-cache is never fresh", fields({{"Cache-Control", "max-age=600, no-cache"}}), 0s,
         false},
        {"ETag alone is never fresh", fields({{"ETag", "\"a\""}}), 0s, false},
    };
    for (const auto& c : cases) {
        // storedFor is added to kNow to give the moment of the check.
        EXPECT_EQ(isFresh(c.headers, justNow, kNow + c.storedFor), c.fresh) << c.name;
    }
}

// Leading empty members are skipped and the first real member decides the result. If that member
// is invalid, the result is nullopt rather than a later member: quotes, a fraction, a sign or
// empty input all give nullopt. An overlarge value is capped like max-age.
TEST(ParseAge, FirstMemberOfAList) {
    const struct {
        const char* value;
        std::optional<seconds> age;
    } cases[] = {
        {"50", 50s},
        {"7200, 0", 7200s},
        {"7200,0", 7200s},
        {" , 7200, 0", 7200s},
        {"0, 7200", 0s},
        {"abc, 7200", std::nullopt},
        {"-5, 7200", std::nullopt},
        {"\"60\"", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999999999999", seconds(2'147'483'648)},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAge(c.value), c.age) << c.value;
}

TEST(Freshness, AgeFromTwoFieldLines) {
    // The two Age lines come back joined as one comma-separated value, and its first member, 7200,
    // already exceeds max-age=3600.
    const ResponseHeaders headers =
        ResponseHeaders::parse("Cache-Control: max-age=3600\r\nAge: 7200\r\nAge: 0\r\n");
    EXPECT_EQ(headers.value("Age"), "7200, 0");
    EXPECT_FALSE(isFresh(headers, {kNow, kNow}, kNow));
}

TEST(IsStorable, OnlyValidDatesGiveExpiryOrValidator) {
    // Doubled blanks make Expires invalid, and UTC in place of GMT makes Last-Modified invalid, so
    // neither gives storability. The weekday-name form with a two-digit year is accepted.
    EXPECT_FALSE(isStorable(200, fields({{"Expires", "Thu, 18  Aug  2050 00:00:00 GMT"}})));
    EXPECT_FALSE(isStorable(200, fields({{"Last-Modified", "Thu, 18 Aug 2000 00:00:00 UTC"}})));
    EXPECT_TRUE(isStorable(200, fields({{"Last-Modified", "Thursday, 18-Aug-00 00:00:00 GMT"}})));
}

TEST(Freshness, TimeInTransitCounts) {
    const ResponseHeaders headers = fields({{"Cache-Control", "max-age=60"}});
    // 30s between the two ResponseTimes plus 10s since receipt gives 40s. At kNow+31s the age is
    // 61s, past max-age=60.
    EXPECT_EQ(currentAge(headers, {kNow - 30s, kNow}, kNow + 10s), 40s);
    EXPECT_FALSE(isFresh(headers, {kNow - 30s, kNow}, kNow + 31s));
}

TEST(MayServeStale, UnlessForbidden) {
    // max-age alone lets a stale copy be served; must-revalidate or no-cache forbid it.
    EXPECT_TRUE(mayServeStale(fields({{"Cache-Control", "max-age=60"}})));
    EXPECT_FALSE(mayServeStale(fields({{"Cache-Control", "max-age=60, must-revalidate"}})));
    EXPECT_FALSE(mayServeStale(fields({{"Cache-Control", "no-cache"}})));
}

TEST(RefreshedHeaders, NotModifiedUpdatesAllButTheBodysDescription) {
    const ResponseHeaders stored = fields({{"Content-Type", "text/html; charset=gbk"},
                                           {"Content-Encoding", "gzip"},
                                           {"ETag", "\"v1\""},
                                           {"Cache-Control", "max-age=10"},
                                           {"Date", at(-1h)},
                                           {"Age", "30"}});
    const ResponseHeaders notModified = fields({{"Cache-Control", "max-age=600"},
                                                {"ETag", "\"v2\""},
                                                {"Content-Type", "text/plain"},
                                                {"Content-Length", "0"}});
    // The 304's Cache-Control and ETag replace the stored ones. The stored Content-Type and
    // Content-Encoding stay, since they describe the stored body. Date, Age and Content-Length are
    // absent from the result.
    const ResponseHeaders refreshed = refreshedHeaders(stored, notModified);
    EXPECT_EQ(refreshed.value("Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(refreshed.value("Content-Encoding"), "gzip");
    EXPECT_EQ(refreshed.value("ETag"), "\"v2\"");
    EXPECT_EQ(refreshed.value("Cache-Control"), "max-age=600");
    EXPECT_EQ(refreshed.find("Date"), std::nullopt);
    EXPECT_EQ(refreshed.find("Age"), std::nullopt);
    EXPECT_EQ(refreshed.find("Content-Length"), std::nullopt);
}

TEST(ConditionalRequestLines, IfModifiedSinceOnlyForAValidDate) {
    const struct {
        const char* lastModified;
        bool asked;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sun, 06  Nov 1994 08:49:37 GMT", false},
        {"yesterday", false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines =
            conditionalRequestLines({"Accept: */*"}, fields({{"Last-Modified", c.lastModified}}));
        const std::vector<std::string> expected =
            c.asked ? std::vector<std::string>{"Accept: */*",
                                               std::string("If-Modified-Since: ") + c.lastModified}
                    : std::vector<std::string>{"Accept: */*"};
        EXPECT_EQ(lines, expected) << c.lastModified;
    }
}

}  // namespace
}  // namespace zanbo
