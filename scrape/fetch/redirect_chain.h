#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cache/cache_write_queue.h"
#include "cache/response_cache.h"
#include "fetch/curl_transfer.h"
#include "fetch/request_lines.h"

namespace zanbo {

// The final response of a fetch as it arrived, before decoding.
struct RetrievedPage {
    std::string body;
    std::string contentType;
    std::string contentEncoding;
    FetchOutcome outcome;
    // The host of the first address on the way that answered without secrets (its certificate
    // names another host); empty when there was none.
    std::string hostWithoutSecrets;
    // The address that gave the body, and whether the store did (fresh, confirmed by a 304, or
    // standing in for a site that did not answer).
    std::string finalUrl;
    bool fromStore = false;
    // From the store: what the caller's conversion made of the body before, in its place.
    std::optional<KeptConversion> conversion;
    // A kept copy that the site's new answer (this page) replaces only once the answer's page
    // proves usable: then replaceKeptCopy makes the write that does so; otherwise the kept copy
    // stays, and stands in for the answer.
    std::optional<CachedResponse> keptCopy;
    std::function<std::function<void()>()> replaceKeptCopy;
};

// How one fetch uses the store beyond the plain rules.
struct StoreUse {
    // Given to responses that carry no freshness of their own (a novel's chapter page).
    HeuristicLifetime heuristic;
    // Asks the site even when the stored copy is fresh, conditionally where it can.
    bool revalidate = false;
    // The caller's conversion of the page, which may come from the store in place of the body.
    std::string conversionName;
    // A stored copy stands in when the site answers its revalidation with an error status or a
    // body cut off, and stays as it was (a novel's chapter page, kept once its text proved to be
    // the chapter). Any other new answer replaces it only through RetrievedPage::keptCopy.
    bool keepsStoredCopy = false;
};

// One request on the network: url with these header lines. withoutSecrets: on a handle that
// sends none of the user's secrets, whatever the server proves.
using HopTransfer = std::function<TransferResult(
    const std::string& url, const std::vector<std::string>& lines, bool withoutSecrets)>;

// Follows request's address through its redirects (at most maxRedirects, to http and https
// addresses only), asking cache first at each address. What may be kept, and the use of what
// answered, go into laterWrites. A stale stored response is revalidated with the client's own
// conditional header lines. cache may be null. Empty when the chain is too long, leads
// elsewhere or cancel is raised, and the outcome says which. From the first response made
// without secrets (its server did not prove its name) to the end of the chain, every hop goes
// without secrets and the chain leaves the cache alone: nothing of it is kept, its 304 does not
// refresh the stored copy, and the hops after it are not looked up.
RetrievedPage retrievePage(const PageRequest& request, const HopTransfer& transfer,
                           ResponseCache* cache, long maxRedirects, const TransferCancel& cancel,
                           CacheWrites& laterWrites, const StoreUse& use = {});

}  // namespace zanbo
