/*
 * Keeps, for each address, only its latest queued write, stamped with a ticket from a counter that
 * grows under one mutex. A lookup sees the write before the file has it. When a write is made,
 * written() drops the entry only if the ticket still matches, so a later write queued for the same
 * address stays visible.
 */
#include "cache/queued_responses.h"

#include <utility>

namespace zanbo {

std::uint64_t QueuedResponses::note(const std::string& url, Pending pending) {
    std::lock_guard lock(mutex_);
    return noteLocked(url, std::move(pending));
}

std::uint64_t QueuedResponses::noteLocked(const std::string& url, Pending pending) {
    // Tickets start at 1 and grow with every note, so a later write for an address carries the
    // greater ticket. The entry is replaced whole, not merged.
    pending.ticket = ++lastTicket_;
    pending_[url] = std::move(pending);
    return lastTicket_;
}

std::uint64_t QueuedResponses::noteStored(const std::string& url,
                                          std::shared_ptr<const CachedResponse> response,
                                          std::optional<std::string> referer) {
    Pending pending;
    pending.kind = Pending::Kind::Stored;
    pending.response = std::move(response);
    pending.referer = std::move(referer);
    return note(url, std::move(pending));
}

std::uint64_t QueuedResponses::noteRefreshed(const std::string& url, const ResponseHeaders& headers,
                                             const ResponseTimes& times) {
    std::lock_guard lock(mutex_);
    const auto earlier = pending_.find(url);
    Pending pending;
    // A refresh on top of a queued store folds into that store. A copy of the response with the
    // new headers and times stays of kind Stored, so a lookup still needs no file read. The copy
    // leaves the shared response untouched for anyone holding it.
    if (earlier != pending_.end() && earlier->second.kind == Pending::Kind::Stored) {
        // The refresh applies to the response still queued for storing.
        auto refreshed = std::make_shared<CachedResponse>(*earlier->second.response);
        refreshed->headers = headers;
        refreshed->times = times;
        pending = earlier->second;
        pending.response = std::move(refreshed);
    } else if (earlier != pending_.end() && earlier->second.kind == Pending::Kind::Removed) {
        // Nothing is left to refresh.
        pending = earlier->second;
    } else {
        pending.kind = Pending::Kind::Refreshed;
        pending.headers = headers;
        pending.times = times;
    }
    return noteLocked(url, std::move(pending));
}

std::uint64_t QueuedResponses::noteRemoved(const std::string& url) {
    // A default Pending is of kind Removed.
    return note(url, Pending{});
}

void QueuedResponses::written(const std::string& url, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(url);
    // A ticket that no longer matches means a newer write for url is still queued, so the entry
    // stays.
    if (found != pending_.end() && found->second.ticket == ticket) pending_.erase(found);
}

std::optional<QueuedResponses::Pending> QueuedResponses::find(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(url);
    if (found == pending_.end()) return std::nullopt;
    return found->second;
}

bool QueuedResponses::empty() const {
    std::lock_guard lock(mutex_);
    return pending_.empty();
}

}  // namespace zanbo
