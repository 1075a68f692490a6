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
        std::optional<CachedResponse> stored =
            cache_ ? cache_->lookup(url, request_.referer, use_.conversionName) : std::nullopt;
        const HttpTime requested = now();
        if (stored && !use_.revalidate &&
            isFresh(stored->headers, stored->times, requested, use_.heuristic)) {
            noteUse(url);
            return answerFromStore(std::move(*stored), next);
        }
        TransferResult response =
            transfer_(url, stored ? conditionalRequestLines(request_.headerLines, stored->headers)
                                  : request_.headerLines);
        const HttpTime received = now();
        // Whoever answered has not proven to be the site: it may fill nothing of the cache.
        const bool mayWriteCache = !response.withoutSecrets;
        if (response.withoutSecrets && response.status != 0 && hostWithoutSecrets.empty()) {
            hostWithoutSecrets = hostOf(url);
        }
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
        if (cache_ && mayWriteCache && response.complete) {
            keep(url, response, {requested, received});
        }
        if (isFollowedRedirect(response.status) && !response.redirectUrl.empty()) {
            next = std::move(response.redirectUrl);
            redirectStatus = response.status;
            return {};
        }
        return fromNetwork(std::move(response));
    }

private:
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

    void keep(const std::string& url, const TransferResult& response, const ResponseTimes& times) {
        if (!isStorable(static_cast<int>(response.status), response.headers, use_.heuristic)) {
            laterWrites_.push_back(cache_->removeLater(url));
            return;
        }
        CachedResponse kept{static_cast<int>(response.status), response.headers, response.body,
                            times};
        // Kept resolved, so a stored redirect leads on without its request.
        if (isFollowedRedirect(response.status)) {
            kept.headers.set("Location", response.redirectUrl);
            kept.body.clear();
        }
        laterWrites_.push_back(cache_->storeLater(url, request_.referer, std::move(kept)));
    }

    const PageRequest& request_;
    const HopTransfer& transfer_;
    ResponseCache* cache_;
    CacheWrites& laterWrites_;
    const StoreUse& use_;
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
