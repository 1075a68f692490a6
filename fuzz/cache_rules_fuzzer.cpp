// Header blocks as a server sends them or as the cache file gives them back: the field reader,
// the date reader and the freshness rules must hold their invariants on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/cache_rules.h"
#include "http/http_date.h"
#include "http/response_headers.h"
#include "text/ascii.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace std::chrono;
    using namespace zanbo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const ResponseHeaders headers = ResponseHeaders::parse(bytes);
    // What the cache writes reads back as the same fields.
    require(ResponseHeaders::parse(headers.serialize()) == headers);

    // A date that reads is written in the one form and reads back the same instant; every form
    // holds a four-digit year at most, which the written form can hold too.
    const std::string_view firstLine = bytes.substr(0, bytes.find('\n'));
    if (const std::optional<HttpTime> date = parseHttpDate(firstLine)) {
        const year_month_day day(floor<days>(*date));
        require(day.year() >= year(0) && day.year() <= year(9999));
        require(parseHttpDate(formatHttpDate(*date)) == *date);
        // Fixed-width forms: asctime has 24 characters, IMF-fixdate 29, RFC 850 30 to 33, so no
        // extra blank or digit ever reads.
        const std::size_t length = trimmed(firstLine, isBlankOrTab).size();
        require(length == 24 || (length >= 29 && length <= 33));
    }

    // An Age list counts its first member alone.
    const std::string_view firstMember = firstLine.substr(0, firstLine.find(','));
    if (firstLine.find(',') != std::string_view::npos &&
        !trimmed(firstMember, isBlankOrTab).empty()) {
        require(parseAge(firstLine) == parseAge(firstMember));
    }

    const CacheControl control = parseCacheControl(headers.value("Cache-Control"));
    require(!control.maxAge ||
            (*control.maxAge >= seconds(0) && *control.maxAge <= seconds(2'147'483'648)));

    const HttpTime received = sys_days(2026y / December / 12);
    const ResponseTimes times{received - seconds(3), received};
    const seconds lifetime = freshnessLifetime(headers, received);
    require(lifetime >= seconds(0));
    require(currentAge(headers, times, received + hours(1)) >= hours(1));
    if (isFresh(headers, times, received)) require(!control.noCache && lifetime > seconds(0));
    for (int status : {200, 301, 308, 302, 404}) {
        if (isStorable(status, headers)) {
            require(!control.noStore && variesOnReferer(headers).has_value());
        }
    }

    // A lifetime of the cache's own never overrides what the response says, nor keeps what it
    // forbids keeping.
    const HeuristicLifetime month = days(30);
    const bool saysItself = control.maxAge || headers.find("Expires") || control.noStore ||
                            control.noCache || control.mustRevalidate;
    require(freshnessLifetime(headers, received, month) == (saysItself ? lifetime : *month));
    if (isStorable(200, headers)) require(isStorable(200, headers, month));
    if (isStorable(200, headers, month)) {
        require(!control.noStore && variesOnReferer(headers).has_value());
    }

    const ResponseHeaders refreshed = refreshedHeaders(headers, headers);
    require(refreshed.find("Content-Type") == headers.find("Content-Type"));
    require(!refreshed.find("Content-Length") || headers.find("Content-Length"));
    return 0;
}
