#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/cache_rules.h"
#include "http/response_headers.h"

namespace zanbo {

// What a fetch's caller made of a stored body, kept beside it so that the next use of the body
// need not make it again. The name says which conversion of what; comparing it is the caller's.
struct KeptConversion {
    std::string name;
    std::string text;
};

// A response as the cache keeps it: the body as it arrived, before any decoding.
struct CachedResponse {
    int status = 0;
    ResponseHeaders headers;
    std::string body;
    ResponseTimes times;
    // None until a caller's conversion is kept; a new body comes without one. A lookup that
    // gives the conversion leaves the body empty.
    std::optional<KeptConversion> conversion;
};

// What the cache's writes that are queued but not yet made will leave for each address, so that
// a lookup sees them at once. Safe to use from several threads.
class QueuedResponses {
public:
    // The latest queued write for an address, as a lookup must see it.
    struct Pending {
        enum class Kind { Stored, Removed, Refreshed };
        Kind kind = Kind::Removed;
        // Stored: the response and the Referer it answers (none: any).
        std::shared_ptr<const CachedResponse> response;
        std::optional<std::string> referer;
        // Refreshed: the headers and times that replace the stored copy's.
        ResponseHeaders headers;
        ResponseTimes times;
        std::uint64_t ticket = 0;
    };

    // Each notes a write and returns its ticket, which written() takes once it is made.
    std::uint64_t noteStored(const std::string& url, std::shared_ptr<const CachedResponse> response,
                             std::optional<std::string> referer);
    std::uint64_t noteRefreshed(const std::string& url, const ResponseHeaders& headers,
                                const ResponseTimes& times);
    std::uint64_t noteRemoved(const std::string& url);
    // Forgets the address once its latest queued write is made; the file answers from then on.
    void written(const std::string& url, std::uint64_t ticket);

    std::optional<Pending> find(const std::string& url) const;
    bool empty() const;

private:
    std::uint64_t note(const std::string& url, Pending pending);
    std::uint64_t noteLocked(const std::string& url, Pending pending);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Pending> pending_;
    std::uint64_t lastTicket_ = 0;
};

}  // namespace zanbo
