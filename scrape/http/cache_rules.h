#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_date.h"
#include "http/response_headers.h"

namespace zanbo {

// The Cache-Control directives a private cache acts on. Others are ignored.
struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    bool mustRevalidate = false;
    std::optional<std::chrono::seconds> maxAge;
};

CacheControl parseCacheControl(std::string_view value);

// The Age field's value. A list (two Age lines joined, or one line with commas) counts its first
// member; nothing when that member is not delta-seconds, so the field is ignored.
std::optional<std::chrono::seconds> parseAge(std::string_view value);

// A stored response's times, as this cache saw them.
struct ResponseTimes {
    HttpTime requested;
    HttpTime received;
};

// A lifetime the cache itself may give a response that carries no explicit freshness and does
// not ask to be revalidated (RFC 9111 section 4.2.2); only where the caller knows the resource
// rarely changes. None: the plain rules.
using HeuristicLifetime = std::optional<std::chrono::seconds>;

// Whether a final response to one of our GETs may be kept: 200 with an expiry time or a
// validator, or a permanent redirect (301, 308) with an expiry time; never no-store, never a
// Vary on a request field that our requests do not fix (see variesOnReferer). With a heuristic
// lifetime, a 200 that the heuristic covers is kept without either.
bool isStorable(int status, const ResponseHeaders& headers, HeuristicLifetime heuristic = {});

// How long the response stays fresh after it was made: max-age over Expires, else the given
// heuristic lifetime where the response allows one, else a tenth of the age Last-Modified gives
// it, at most a day. Zero when nothing says.
std::chrono::seconds freshnessLifetime(const ResponseHeaders& headers, HttpTime received,
                                       HeuristicLifetime heuristic = {});

// The response's age now, counting the Age field and the time in transit.
std::chrono::seconds currentAge(const ResponseHeaders& headers, const ResponseTimes& times,
                                HttpTime now);

// Fresh: may answer a request now without asking the server. no-cache is never fresh.
bool isFresh(const ResponseHeaders& headers, const ResponseTimes& times, HttpTime now,
             HeuristicLifetime heuristic = {});

// Whether the server can be asked if the stored copy still holds.
bool hasValidator(const ResponseHeaders& headers);

// A stale copy may stand in when the server cannot be reached, unless it forbids that.
bool mayServeStale(const ResponseHeaders& headers);

// The request fields our requests may differ in that a Vary field can name: only the Referer
// changes from one request to another. Nothing when Vary names any other field (or "*"), so the
// response must not be stored; true when it names the Referer.
std::optional<bool> variesOnReferer(const ResponseHeaders& headers);

// The fields of a stored response after a 304 that confirms it: those the 304 carries replace
// the stored ones; Date and Age belong to the new answer only.
ResponseHeaders refreshedHeaders(const ResponseHeaders& stored, const ResponseHeaders& notModified);

// Whether a body stored with the first headers decodes the same under the second: the same
// Content-Type and Content-Encoding.
bool decodesAlike(const ResponseHeaders& stored, const ResponseHeaders& refreshed);

// The request's header lines with the conditional ones that ask whether stored still holds:
// If-None-Match for its ETag, If-Modified-Since for a valid Last-Modified.
std::vector<std::string> conditionalRequestLines(std::vector<std::string> lines,
                                                 const ResponseHeaders& stored);

}  // namespace zanbo
