// The writes a fetch leaves to the writing thread, noted at once in the queued view so that a
// lookup sees them before they reach the file.
#include "cache/response_cache.h"

namespace zanbo {

std::function<void()> ResponseCache::writeThenForget(const std::string& url, std::uint64_t ticket,
                                                     std::function<void()> write) {
    return [this, url, ticket, write = std::move(write)] {
        // Forgotten even when the write throws, so the file answers again.
        struct Forget {
            QueuedResponses& queued;
            const std::string& url;
            std::uint64_t ticket;
            ~Forget() { queued.written(url, ticket); }
        } forget{queued_, url, ticket};
        write();
    };
}

std::function<void()> ResponseCache::storeLater(const std::string& url, std::string_view referer,
                                                CachedResponse response) {
    // Too big to keep: a paused fetch would find nothing either.
    if (!fits(url, response)) return removeLater(url);
    const bool keepReferer = variesOnReferer(response.headers).value_or(false);
    auto kept = std::make_shared<const CachedResponse>(std::move(response));
    const std::uint64_t ticket = queued_.noteStored(
        url, kept, keepReferer ? std::optional<std::string>(referer) : std::nullopt);
    return writeThenForget(url, ticket, [this, url, referer = std::string(referer), kept] {
        store(url, referer, *kept);
    });
}

std::function<void()> ResponseCache::refreshLater(const std::string& url,
                                                  const ResponseHeaders& headers,
                                                  const ResponseTimes& times) {
    const std::uint64_t ticket = queued_.noteRefreshed(url, headers, times);
    return writeThenForget(url, ticket,
                           [this, url, headers, times] { refresh(url, headers, times); });
}

std::function<void()> ResponseCache::removeLater(const std::string& url) {
    const std::uint64_t ticket = queued_.noteRemoved(url);
    return writeThenForget(url, ticket, [this, url] { remove(url); });
}

std::function<void()> ResponseCache::keepConversionLater(const std::string& url,
                                                         std::int64_t bodyChecksum,
                                                         KeptConversion conversion) {
    return [this, url, bodyChecksum, conversion = std::move(conversion)] {
        keepConversion(url, bodyChecksum, conversion);
    };
}

}  // namespace zanbo
