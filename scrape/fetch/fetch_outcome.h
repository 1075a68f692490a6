#pragma once

#include <chrono>
#include <optional>

#include "text/text.h"

namespace zanbo {

// How a fetch ended, so that a caller can tell the user why a page is missing. An error status
// still gives its body, as any response does.
struct FetchOutcome {
    enum class Kind : unsigned char {
        Done,
        // The final response had an error status (400 or above), or was a redirect that leads
        // nowhere a fetch may go; httpStatus says which.
        HttpStatus,
        // The host could not be resolved or reached, or the connection failed before an answer.
        CouldNotConnect,
        // Connecting, or a transfer that stalled, took too long; or the wait gave up.
        TimedOut,
        // The server's certificate was refused.
        TlsRefused,
        // The body passed the size cap; what arrived up to it is kept.
        TooLarge,
        // The answer broke off before its body was whole: the connection closed or failed
        // early. No page, whatever part of it came.
        BodyCutOff,
        TooManyRedirects,
        Cancelled,
    };

    Kind kind = Kind::Done;
    long httpStatus = 0;
    // A 429 or 503 that asked the client to come back later: the wait it asked for, before the
    // session's cap.
    std::optional<std::chrono::seconds> retryAfter;

    bool operator==(const FetchOutcome&) const = default;
};

// A fetch's page (the empty Text on failure) and how the fetch ended.
struct FetchedPage {
    Text text;
    FetchOutcome outcome;
    // The body came from the response store: no request went out, or the site answered 304.
    bool fromStore = false;
};

}  // namespace zanbo
