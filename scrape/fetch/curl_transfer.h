#pragma once

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fetch/curl_handles.h"
#include "fetch/fetch_options.h"
#include "fetch/fetch_outcome.h"
#include "fetch/transfer_cancel.h"
#include "http/response_headers.h"

namespace zanbo {

// What one request and its response hand back. Redirects are not followed here.
struct TransferResult {
    // 0 when no response arrived.
    long status = 0;
    // The transfer ended without an error: the body is whole.
    bool complete = false;
    // Why it ended as it did; for an answer that came whole, by its status.
    FetchOutcome outcome;
    // The response's header fields that the fetch and its cache use (see transferPage).
    ResponseHeaders headers;
    // Where a redirect leads, resolved against url; empty for other responses.
    std::string redirectUrl;
    // The body as it arrived, however much did; bodies of redirects too.
    std::string body;
};

// A handle for transferPage, which may use it again and again. Its connections live in its
// multi handle, which lets a cancel wake the transfer at once.
struct TransferHandle {
    CurlMulti multi;
    CurlEasy easy;
    explicit operator bool() const { return multi && easy; }
};
TransferHandle newTransferHandle();

// GETs url with headerLines on handle, from newTransferHandle, which keeps its
// connections alive for the next transfer, with cookies, DNS and TLS sessions from share.
// Blocks until the transfer ends; whatever body arrived is kept, whatever the outcome. Raising
// cancel ends it early. Headers kept: Content-Type, Content-Encoding, Cache-Control, Expires,
// Date, Age, Last-Modified, ETag, Vary, Location and Retry-After. underWay, if any, is called once
// the transfer has started: after libcurl's first go at it, which sends the request on a connection
// kept alive.
TransferResult transferPage(TransferHandle& handle, CURLSH* share, const std::string& url,
                            const std::vector<std::string>& headerLines,
                            const FetchOptions& options, TransferCancel& cancel,
                            const std::function<void()>& underWay = {});

}  // namespace zanbo
