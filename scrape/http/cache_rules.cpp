/*
 * Decides, from a response's header fields, whether this private cache may store it, how long it
 * stays fresh, how old it is and how to revalidate it. Each public function reparses what it needs
 * from ResponseHeaders, Cache-Control through parseCacheControl and date fields through
 * parseHttpDate, so nothing is kept between calls and they may be called in any order. isFresh
 * weighs freshnessLifetime against currentAge; refreshedHeaders, decodesAlike and
 * conditionalRequestLines serve the revalidation round trip once a stored copy is stale.
 */
#include "http/cache_rules.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "text/ascii.h"

namespace zanbo {
namespace {

using std::chrono::seconds;

constexpr seconds kHeuristicLimit{24 * 60 * 60};
// Larger delta-seconds are read as this, as RFC 9111 asks.
constexpr std::int64_t kLargestDelta = 2'147'483'648;

// Calls each with every trimmed, non-empty member of a comma-separated list.
template <typename Each>
void forEachListMember(std::string_view list, Each each) {
    // Example: " a, ,b " calls each with "a" then "b"; the blank member between the commas is
    // skipped, and a list with no comma is handled in one pass before the npos break.
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view member = trimmed(list.substr(0, comma), isBlankOrTab);
        if (!member.empty()) each(member);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

// delta-seconds: digits only.
std::optional<seconds> deltaSeconds(std::string_view text) {
    // Signs, blanks and the empty string are rejected here, so from_chars only ever sees digits.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Example: "3000000000" parses but exceeds the cap, and a run of twenty nines overflows int64
    // and sets result_out_of_range; both come back as 2147483648 seconds.
    if (error == std::errc::result_out_of_range || value > kLargestDelta) value = kLargestDelta;
    return seconds(value);
}

std::optional<HttpTime> dateField(const ResponseHeaders& headers, std::string_view name) {
    const std::optional<std::string> value = headers.find(name);
    return value ? parseHttpDate(*value) : std::nullopt;
}

// The first non-empty member of a list, or the empty view when there is none.
std::string_view firstListMember(std::string_view list) {
    std::string_view first;
    forEachListMember(list, [&](std::string_view member) {
        if (first.empty()) first = member;
    });
    return first;
}

// Unlike allowsHeuristic, an Expires counts here only when it parses as a date.
bool hasExplicitExpiry(const ResponseHeaders& headers, const CacheControl& control) {
    return control.maxAge || dateField(headers, "Expires");
}

// Any Expires counts as explicit: one that does not parse lies in the past.
bool allowsHeuristic(const ResponseHeaders& headers, const CacheControl& control) {
    return !control.maxAge && !headers.find("Expires") && !control.noStore && !control.noCache &&
           !control.mustRevalidate;
}

}  // namespace

CacheControl parseCacheControl(std::string_view value) {
    CacheControl control;
    // Directive names are matched after lower-casing, arguments are not; unknown directives and
    // their arguments are dropped.
    forEachListMember(value, [&](std::string_view directive) {
        const std::size_t equals = directive.find('=');
        const std::string name = lowered(trimmed(directive.substr(0, equals), isBlankOrTab));
        const std::string_view argument = equals == std::string_view::npos
                                              ? std::string_view()
                                              : trimmed(directive.substr(equals + 1), isBlankOrTab);
        if (name == "no-store") {
            control.noStore = true;
        } else if (name == "no-cache") {
            // With field names it would only forbid those fields unvalidated; the whole
            // response is revalidated instead, which is safe.
            control.noCache = true;
        } else if (name == "must-revalidate" || name == "proxy-revalidate") {
            control.mustRevalidate = true;
        } else if (name == "max-age") {
            // A malformed max-age makes the response stale, never fresher.
            // A quoted value is accepted as senders often write it.
            const bool quoted =
                argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
            const std::optional<seconds> age =
                deltaSeconds(quoted ? argument.substr(1, argument.size() - 2) : argument);
            // Repeated max-age directives keep the smallest, and a bad one counts as zero:
            // "max-age=60, max-age=x" gives 60 and then min(60, 0) = 0, while "max-age=\"30\""
            // gives 30.
            control.maxAge = control.maxAge ? std::min(*control.maxAge, age.value_or(seconds(0)))
                                            : age.value_or(seconds(0));
        }
    });
    return control;
}

std::optional<std::chrono::seconds> parseAge(std::string_view value) {
    // Example: "60, 120" gives 60; " , 60" also gives 60 since empty members are skipped; "abc,
    // 60" gives nothing.
    const std::string_view first = firstListMember(value);
    return first.empty() ? std::nullopt : deltaSeconds(first);
}

bool isStorable(int status, const ResponseHeaders& headers, HeuristicLifetime heuristic) {
    const CacheControl control = parseCacheControl(headers.value("Cache-Control"));
    // A Vary naming some other field yields an empty optional, whose negation rejects the
    // response; a present value, true or false, lets it through to the status checks.
    if (control.noStore || !variesOnReferer(headers)) return false;
    if (status == 200) {
        return hasExplicitExpiry(headers, control) || hasValidator(headers) ||
               (heuristic && allowsHeuristic(headers, control));
    }
    if (status == 301 || status == 308) {
        // A redirect without a Location is never kept, and a validator alone does not make one
        // storable.
        return hasExplicitExpiry(headers, control) && headers.find("Location");
    }
    return false;
}

std::chrono::seconds freshnessLifetime(const ResponseHeaders& headers, HttpTime received,
                                       HeuristicLifetime heuristic) {
    const CacheControl control = parseCacheControl(headers.value("Cache-Control"));
    if (control.maxAge) return *control.maxAge;
    // Without a parsable Date, the time of receipt stands in as the moment the response was made.
    const HttpTime date = dateField(headers, "Date").value_or(received);
    if (headers.find("Expires")) {
        // An Expires that does not parse, such as "0", lies in the past.
        const std::optional<HttpTime> expires = dateField(headers, "Expires");
        // Example: Date 12:00:00 and Expires 12:10:00 give 600 seconds; an Expires at or before
        // Date gives zero.
        return expires && *expires > date ? *expires - date : seconds(0);
    }
    // The caller's heuristic lifetime is checked before the Last-Modified rule and, where allowed,
    // takes its place.
    if (heuristic && allowsHeuristic(headers, control)) return *heuristic;
    if (const std::optional<HttpTime> lastModified = dateField(headers, "Last-Modified")) {
        if (*lastModified >= date) return seconds(0);
        // Example: Last-Modified five hours before Date gives 30 minutes; forty days before gives
        // four days, cut to the one-day cap.
        return std::min(seconds((date - *lastModified).count() / 10), kHeuristicLimit);
    }
    return seconds(0);
}

std::chrono::seconds currentAge(const ResponseHeaders& headers, const ResponseTimes& times,
                                HttpTime now) {
    const std::optional<HttpTime> date = dateField(headers, "Date");
    // A Date later than receipt, from clock skew, clamps to zero instead of giving a negative age.
    const seconds apparentAge = date ? std::max(seconds(0), times.received - *date) : seconds(0);
    const seconds ageValue = parseAge(headers.value("Age")).value_or(seconds(0));
    const seconds delay = std::max(seconds(0), times.received - times.requested);
    // Example: Date 10 seconds before receipt, Age 5 and a request that took 2 seconds give
    // max(10, 5 + 2) = 10; asked 30 seconds after receipt, the result is 40.
    const seconds initialAge = std::max(apparentAge, ageValue + delay);
    return initialAge + std::max(seconds(0), now - times.received);
}

bool isFresh(const ResponseHeaders& headers, const ResponseTimes& times, HttpTime now,
             HeuristicLifetime heuristic) {
    if (parseCacheControl(headers.value("Cache-Control")).noCache) return false;
    // Strictly greater: a response whose age equals its lifetime is already stale, so a zero
    // lifetime is never fresh.
    return freshnessLifetime(headers, times.received, heuristic) > currentAge(headers, times, now);
}

bool hasValidator(const ResponseHeaders& headers) {
    // An empty ETag is no validator; a Last-Modified counts only when it parses.
    return !headers.value("ETag").empty() || dateField(headers, "Last-Modified").has_value();
}

bool mayServeStale(const ResponseHeaders& headers) {
    const CacheControl control = parseCacheControl(headers.value("Cache-Control"));
    return !control.mustRevalidate && !control.noCache;
}

std::optional<bool> variesOnReferer(const ResponseHeaders& headers) {
    // The same on every request: a response that varies on them matches all of ours.
    static constexpr std::array<std::string_view, 3> kFixedFields = {"user-agent", "accept",
                                                                     "accept-language"};
    bool onReferer = false;
    bool onOther = false;
    // Names are compared lower-cased, so "Referer" and "REFERER" both match; "*" falls into the
    // other branch.
    forEachListMember(headers.value("Vary"), [&](std::string_view field) {
        const std::string name = lowered(field);
        if (name == "referer") {
            onReferer = true;
        } else if (std::find(kFixedFields.begin(), kFixedFields.end(), name) ==
                   kFixedFields.end()) {
            onOther = true;
        }
    });
    // One field outside the fixed set outweighs a Referer named alongside it.
    if (onOther) return std::nullopt;
    return onReferer;
}

bool decodesAlike(const ResponseHeaders& stored, const ResponseHeaders& refreshed) {
    return stored.value("Content-Type") == refreshed.value("Content-Type") &&
           stored.value("Content-Encoding") == refreshed.value("Content-Encoding");
}

ResponseHeaders refreshedHeaders(const ResponseHeaders& stored,
                                 const ResponseHeaders& notModified) {
    // Stored Date and Age are dropped first, so a 304 carrying neither leaves the result with no
    // Date and no Age.
    ResponseHeaders refreshed = stored;
    for (const char* name : {"Date", "Age"}) refreshed.remove(name);
    for (const auto& [name, value] : notModified.fields()) {
        // The stored body's own description stays; a 304 describes no body.
        if (lowered(name) == "content-type" || lowered(name) == "content-encoding" ||
            lowered(name) == "content-length") {
            continue;
        }
        // set matches names in any letter case and keeps the stored spelling and position; names
        // new to the stored fields go at the end.
        refreshed.set(name, value);
    }
    return refreshed;
}

std::vector<std::string> conditionalRequestLines(std::vector<std::string> lines,
                                                 const ResponseHeaders& stored) {
    if (const auto etag = stored.find("ETag"); etag && !etag->empty()) {
        lines.push_back("If-None-Match: " + *etag);
    }
    if (const auto lastModified = stored.find("Last-Modified");
        lastModified && parseHttpDate(*lastModified)) {
        lines.push_back("If-Modified-Since: " + *lastModified);
    }
    return lines;
}

}  // namespace zanbo
