#include "http/http_date.h"

#include <gtest/gtest.h>

namespace zanbo {
namespace {

using namespace std::chrono;

TEST(ParseHttpDate, ThreeFormsAndNothingElse) {
    const HttpTime expected = sys_days(1994y / November / 6) + 8h + 49min + 37s;
    const struct {
        const char* text;
        std::optional<HttpTime> time;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", expected},
        {"  Sun, 06 Nov 1994 08:49:37 GMT  ", expected},
        {"Sunday, 06-Nov-94 08:49:37 GMT", expected},
        {"Sun Nov  6 08:49:37 1994", expected},
        {"Thu, 01 Jan 1970 00:00:00 GMT", sys_seconds{}},
        {"Wed, 31 Dec 2070 23:59:59 GMT", sys_days(2070y / December / 31) + 23h + 59min + 59s},
        {"Monday, 01-Jan-01 00:00:00 GMT", sys_days(2001y / January / 1)},
        {"Tue, 30 Jun 2015 23:59:60 GMT", sys_days(2015y / June / 30) + 23h + 59min + 59s},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Thu, 18  Aug  2050 00:00:00 GMT", std::nullopt},
        {"Sun,  06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37  GMT", std::nullopt},
        {"Sun,06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994\t08:49:37 GMT", std::nullopt},
        {"sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Sun Nov   6 08:49:37 1994", std::nullopt},
        {"Sun Nov 06 08:49:37 1994", expected},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"\tSun, 06 Nov 1994 08:49:37 GMT\t", expected},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
}

TEST(FormatHttpDate, ImfFixdateThatReadsBack) {
    const HttpTime time = sys_days(2026y / December / 12) + 16h + 5min + 9s;
    EXPECT_EQ(formatHttpDate(time), "Sat, 12 Dec 2026 16:05:09 GMT");
    EXPECT_EQ(parseHttpDate(formatHttpDate(time)), time);
}

}  // namespace
}  // namespace zanbo
