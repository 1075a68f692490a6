/*
 * Turns a Retry-After value into a wait. Blanks and tabs around it are trimmed first. A value that
 * starts with a digit is read as delta-seconds by deltaSeconds, and anything else as an HTTP date
 * measured against now. Both results are held to kLongestRetryAfter.
 */
#include "http/retry_after.h"

#include <algorithm>

#include "text/ascii.h"

namespace zanbo {
namespace {

std::string_view trimmedOws(std::string_view value) {
    while (!value.empty() && isBlankOrTab(value.front())) value.remove_prefix(1);
    while (!value.empty() && isBlankOrTab(value.back())) value.remove_suffix(1);
    return value;
}

std::optional<std::chrono::seconds> deltaSeconds(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    long long seconds = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        // Clamping at each digit keeps seconds * 10 + 9 within long long, so "1000000000" stops at
        // 999999999.
        seconds = std::min<long long>(seconds * 10 + (digit - '0'), kLongestRetryAfter.count());
    }
    return std::chrono::seconds(seconds);
}

}  // namespace

std::optional<std::chrono::seconds> parseRetryAfter(std::string_view value, HttpTime now) {
    value = trimmedOws(value);
    if (!value.empty() && value.front() >= '0' && value.front() <= '9') return deltaSeconds(value);
    const std::optional<HttpTime> date = parseHttpDate(value);
    if (!date) return std::nullopt;
    if (*date <= now) return std::chrono::seconds(0);
    return std::min(std::chrono::seconds(*date - now), kLongestRetryAfter);
}

}  // namespace zanbo
