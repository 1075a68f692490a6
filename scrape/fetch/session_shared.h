#pragma once

// The inside of a fetch session, for page_fetch.cpp: what its workers share.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cache/cache_write_queue.h"
#include "cache/response_cache.h"
#include "fetch/address_parts.h"
#include "fetch/curl_global.h"
#include "fetch/curl_share.h"
#include "fetch/curl_transfer.h"
#include "fetch/handle_pool.h"
#include "fetch/page_fetch.h"
#include "fetch/request_pacing.h"
#include "fetch/sigpipe_guard.h"
#include "fetch/tls_verification.h"

namespace zanbo {

inline FetchOptions withCaBundle(FetchOptions options) {
    if (options.caBundlePath.empty()) options.caBundlePath = caBundleFromEnvironment();
    return options;
}

// What the workers share with the session. Each idle handle keeps its own live connections,
// so a fetch that follows another on the same host reuses its connection. libcurl's shared
// connection cache is not used: it is unsafe while transfers run on several threads, and nested
// fetches and abandoned transfers do run at once.
struct FetchSession::Shared {
    explicit Shared(FetchOptions fetchOptions)
        : options(withCaBundle(std::move(fetchOptions))),
          pacing(options.requestGap, options.pacingClock) {
        if (!options.cacheDirectory.empty()) {
            cache = std::make_unique<ResponseCache>(options.cacheDirectory, options.cacheMaxBytes,
                                                    [this] { warn(FetchWarning::CacheUnusable); });
        }
    }

    // Closing a TLS connection writes to it.
    ~Shared() {
        withoutSigpipe([this] { handles.clear(); });
    }

    bool isValid() const { return global.ok() && share.isValid(); }

    void warn(FetchWarning warning) {
        std::atomic<bool>& given =
            warning == FetchWarning::CacheUnusable ? cacheWarningGiven : cookieWarningGiven;
        if (!given.exchange(true) && options.onWarning) options.onWarning(warning);
    }

    // One hop on handle; when the certificate names another host, the same request once more
    // on a handle without secrets. The site still gets one request at a time: the first ended
    // in its handshake. Such a site gets no second handshake of that kind in this session: it
    // is asked without secrets from then on. withoutSecrets: straight to a handle without
    // secrets, whatever the host. A surplus handle closes on the worker, where SIGPIPE is
    // blocked.
    TransferResult transferHop(TransferHandle& handle, const std::string& url,
                               const std::vector<std::string>& lines, bool withoutSecrets,
                               TransferCancel& cancel, const std::function<void()>& underWay) {
        const std::string origin = originOf(url);
        TransferResult response{.outcome = {FetchOutcome::Kind::CouldNotConnect}};
        if (!withoutSecrets && (origin.empty() || !isUnproven(origin))) {
            response = transferPage(handle, share.get(), url, lines, options, cancel, underWay);
            if (!response.hostMismatch || cancel.raised()) return response;
            if (!origin.empty()) {
                std::lock_guard lock(unprovenMutex);
                unprovenOrigins.insert(origin);
            }
        }
        TransferHandle plain = handles.take(HandleKind::WithoutSecrets);
        if (!plain) return response;
        response = transferPage(plain, nullptr, url, lines, options, cancel, underWay);
        handles.give(std::move(plain));
        return response;
    }

    CurlGlobal global;
    const FetchOptions options;
    RequestPacing pacing;
    std::atomic<bool> cacheWarningGiven{false};
    std::atomic<bool> cookieWarningGiven{false};
    CurlShare share;
    // Opened by the first worker that asks it.
    std::unique_ptr<ResponseCache> cache;
    // Goes before the cache, once its writes are made.
    CacheWriteQueue cacheWrites;
    HandlePool handles;
    // Sites whose certificate named another host, as originOf gives them.
    std::mutex unprovenMutex;
    std::set<std::string> unprovenOrigins;

private:
    bool isUnproven(const std::string& origin) {
        std::lock_guard lock(unprovenMutex);
        return unprovenOrigins.contains(origin);
    }
};

}  // namespace zanbo
