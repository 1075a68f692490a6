/*
 * Gives gtest a readable form of a fetch outcome: the kind's name, then the status code for HTTP
 * statuses, and the retry delay in seconds when one is present.
 */
#pragma once

#include <ostream>

#include "fetch/fetch_outcome.h"

namespace zanbo {

// How gtest shows an outcome in a failed expectation.
inline void PrintTo(const FetchOutcome& outcome, std::ostream* out) {
    // Indexed by the kind's integer value, so this order must match the order in which Kind
    // declares its enumerators.
    constexpr const char* kNames[] = {"Done",       "HttpStatus",       "CouldNotConnect",
                                      "TimedOut",   "TlsRefused",       "TooLarge",
                                      "BodyCutOff", "TooManyRedirects", "Cancelled"};
    *out << kNames[static_cast<int>(outcome.kind)];
    if (outcome.kind == FetchOutcome::Kind::HttpStatus) *out << ' ' << outcome.httpStatus;
    if (outcome.retryAfter) *out << " retry after " << outcome.retryAfter->count() << " s";
}

}  // namespace zanbo
