#include "fetch/redirect_chain.h"

#include <chrono>
#include <optional>

#include "fetch/address_parts.h"

namespace zanbo {
namespace {

HttpTime now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

bool isFollowedRedirect(long status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
           status == 308;
}

// libcurl gives a redirect's target with its scheme in lower case.
bool isHttpAddress(const std::string& url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// Responses to requests with credentials are one user's: they are not kept.
bool hasCredentials(const std::string& url) {
    return withoutCredentials(url) != url;
}

RetrievedPage fromStored(CachedResponse&& stored) {
    return {.body = std::move(stored.body),
            .contentType = stored.headers.value("Content-Type"),
            .contentEncoding = stored.headers.value("Content-Encoding"),
            .fromStore = true,
            .conversion = std::move(stored.conversion)};
}

RetrievedPage fromNetwork(TransferResult&& response) {
    return {std::move(response.body), response.headers.value("Content-Type"),
            response.headers.value("Content-Encoding"), response.outcome};
}

RetrievedPage failed(FetchOutcome::Kind kind, long httpStatus = 0) {
    return {.outcome = {kind, httpStatus}};
}

// A revalidation whose answer cannot stand for the page: an error status, or a body that did
// not arrive whole.
bool isFailedRefresh(const TransferResult& response) {
    return response.status >= 400 || !response.complete;
}

// Walks one redirect chain; the cache is asked only when there is one and it may be.
class Chain {
public:
    Chain(const PageRequest& request, const HopTransfer& transfer, ResponseCache* cache,
          CacheWrites& laterWrites, const StoreUse& use)
        : request_(request),
          transfer_(transfer),
          cache_(cache && !hasCredentials(request.url) ? cache : nullptr),
          laterWrites_(laterWrites),
          use_(use) {}

    // The status of the last redirect that hop() followed.
    long redirectStatus = 0;
    // See RetrievedPage.
    std::string hostWithoutSecrets;

    // The response at url, or where it leads next in next.
    RetrievedPage hop(const std::string& url, std::string& next) {
        // Once a server has not proven its name, the rest of the chain is its doing: it leaves
        // the store alone.
        ResponseCache* const cache = withoutSecrets_ ? nullptr : cache_;
        std::optional<CachedResponse> stored =
            cache ? cache->lookup(url, request_.referer, use_.conversionName) : std::nullopt;
        const HttpTime requested = now();
        const bool storedFresh =
            stored && isFresh(stored->headers, stored->times, requested, use_.heuristic);
        if (storedFresh && !use_.revalidate) {
            noteUse(url);
            return answerFromStore(std::move(*stored), next);
        }
        TransferResult response =
            transfer_(url,
                      stored ? conditionalRequestLines(request_.headerLines, stored->headers)
                             : request_.headerLines,
                      withoutSecrets_);
        const HttpTime received = now();
        if (response.withoutSecrets) {
            withoutSecrets_ = true;
            if (response.status != 0 && hostWithoutSecrets.empty()) {
                hostWithoutSecrets = hostOf(url);
            }
        }
        // Whoever answered has not proven to be the site: it may fill nothing of the cache.
        const bool mayWriteCache = !response.withoutSecrets;
        if (response.status == 0) {
            // Nobody answered: a stale copy is better than nothing, where it may stand in.
            if (stored && mayServeStale(stored->headers)) {
                noteUse(url);
                return answerFromStore(std::move(*stored), next);
            }
            return fromNetwork(std::move(response));
        }
        if (stored && response.status == 304) {
            if (!mayWriteCache) return answerFromStore(std::move(*stored), next);
            stored->headers = refreshedHeaders(stored->headers, response.headers);
            stored->times = {requested, received};
            laterWrites_.push_back(cache_->refreshLater(url, stored->headers, stored->times));
            return answerFromStore(std::move(*stored), next);
        }
        if (stored && use_.keepsStoredCopy && stored->status == 200) {
            return answerOverKeptCopy(url, std::move(*stored), std::move(response), storedFresh,
                                      {requested, received}, next);
        }
        if (cache_ && mayWriteCache && response.complete) {
            laterWrites_.push_back(keepingWrite(url, response, {requested, received})());
        }
        return followOrEnd(std::move(response), next);
    }

private:
    // The site's answer to the revalidation of a kept copy, which only a whole 200 may replace,
    // and only once its page proves usable.
    RetrievedPage answerOverKeptCopy(const std::string& url, CachedResponse&& kept,
                                     TransferResult&& response, bool keptFresh,
                                     const ResponseTimes& times, std::string& next) {
        if (isFailedRefresh(response)) {
            // Stale past what its server allows, it cannot stand in; it stays all the same.
            if (!keptFresh && !mayServeStale(kept.headers)) return fromNetwork(std::move(response));
            noteUse(url);
            RetrievedPage page = fromStored(std::move(kept));
            page.outcome = response.outcome;
            return page;
        }
        const bool replaces =
            cache_ && !response.withoutSecrets && response.status == 200 && response.complete;
        std::function<std::function<void()>()> replacement =
            replaces ? keepingWrite(url, response, times) : nullptr;
        RetrievedPage page = followOrEnd(std::move(response), next);
        if (next.empty()) {
            page.keptCopy = std::move(kept);
            page.replaceKeptCopy = std::move(replacement);
        }
        return page;
    }

    RetrievedPage followOrEnd(TransferResult&& response, std::string& next) {
        if (isFollowedRedirect(response.status) && !response.redirectUrl.empty()) {
            next = std::move(response.redirectUrl);
            redirectStatus = response.status;
            return {};
        }
        return fromNetwork(std::move(response));
    }

    // Noted at once, in memory; written later, in a batch.
    void noteUse(const std::string& url) {
        if (cache_->touch(url)) laterWrites_.push_back([cache = cache_] { cache->flushTouches(); });
    }

    RetrievedPage answerFromStore(CachedResponse&& stored, std::string& next) {
        if (isFollowedRedirect(stored.status)) {
            next = stored.headers.value("Location");
            redirectStatus = stored.status;
            return {};
        }
        return fromStored(std::move(stored));
    }

    // Makes, when called, the write that keeps response for url, or removes what was stored
    // there when it may not be kept. Made only when it is to be written: the store's lookups
    // see it from then on.
    std::function<std::function<void()>()> keepingWrite(const std::string& url,
                                                        const TransferResult& response,
                                                        const ResponseTimes& times) const {
        ResponseCache* const cache = cache_;
        if (!isStorable(static_cast<int>(response.status), response.headers, use_.heuristic)) {
            return [cache, url] { return cache->removeLater(url); };
        }
        CachedResponse kept{static_cast<int>(response.status), response.headers, response.body,
                            times};
        // Kept resolved, so a stored redirect leads on without its request.
        if (isFollowedRedirect(response.status)) {
            kept.headers.set("Location", response.redirectUrl);
            kept.body.clear();
        }
        return [cache, url, referer = request_.referer, kept = std::move(kept)] {
            return cache->storeLater(url, referer, kept);
        };
    }

    const PageRequest& request_;
    const HopTransfer& transfer_;
    ResponseCache* cache_;
    CacheWrites& laterWrites_;
    const StoreUse& use_;
    // A hop went without secrets: the rest of the chain does too.
    bool withoutSecrets_ = false;
};

}  // namespace

RetrievedPage retrievePage(const PageRequest& request, const HopTransfer& transfer,
                           ResponseCache* cache, long maxRedirects, const TransferCancel& cancel,
                           CacheWrites& laterWrites, const StoreUse& use) {
    Chain chain(request, transfer, cache, laterWrites, use);
    std::string url = request.url;
    const auto ending = [&chain](RetrievedPage page) {
        page.hostWithoutSecrets = std::move(chain.hostWithoutSecrets);
        return page;
    };
    for (long redirects = 0; redirects <= maxRedirects; ++redirects) {
        if (cancel.raised()) return ending(failed(FetchOutcome::Kind::Cancelled));
        std::string next;
        RetrievedPage page = chain.hop(url, next);
        if (next.empty()) {
            page.finalUrl = std::move(url);
            return ending(std::move(page));
        }
        // A redirect to file:, ftp: or anything else ends the fetch.
        if (!isHttpAddress(next)) {
            return ending(failed(FetchOutcome::Kind::HttpStatus, chain.redirectStatus));
        }
        url = std::move(next);
    }
    return ending(failed(FetchOutcome::Kind::TooManyRedirects));
}

}  // namespace zanbo
