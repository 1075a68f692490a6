#pragma once

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fetch/curl_handles.h"
#include "fetch/fetch_options.h"
#include "fetch/fetch_outcome.h"
#include "fetch/tls_verification.h"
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
    // On a handle WithSecrets: the certificate names another host, and nothing went out.
    bool hostMismatch = false;
    // Made on a handle WithoutSecrets: the server has not proven that it is the host asked for.
    bool withoutSecrets = false;
};

// Whether a handle's requests carry the user's secrets: the run's cookies and the credentials
// in the address. Only a server whose certificate names the host asked for gets them; the
// other kind checks the chain alone. The two never share connections or TLS sessions.
enum class HandleKind { WithSecrets, WithoutSecrets };

// A handle for transferPage, which may use it again and again. Its connections live in its
// multi handle, which lets a cancel wake the transfer at once.
struct TransferHandle {
    HandleKind kind = HandleKind::WithSecrets;
    // Declared first, so that it outlives the connections, whose handshakes reach it.
    std::unique_ptr<TlsPeerCheck> tls;
    CurlMulti multi;
    CurlEasy easy;
    explicit operator bool() const { return tls && multi && easy; }
};
TransferHandle newTransferHandle(HandleKind kind = HandleKind::WithSecrets);

// GETs url with headerLines on handle, from newTransferHandle, which keeps its
// connections alive for the next transfer. A handle WithSecrets takes cookies, DNS and TLS
// sessions from share and sends the address's credentials; one WithoutSecrets ignores share,
// has no cookie engine, and sends neither the credentials nor the Referer line's.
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
