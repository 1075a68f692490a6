#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

#include "curl_handles.h"
#include "page_fetch.h"
#include "page_request.h"

namespace zanbo {

// What a transfer hands back: the final response's body as it arrived and the values of its
// Content-Type and Content-Encoding headers (empty when absent).
struct TransferResult {
    std::string body;
    std::string contentType;
    std::string contentEncoding;
};

// A handle for transferPage, which may use it again and again.
CurlEasy newTransferHandle();

// Runs request's GET on easy, a handle from newTransferHandle, which keeps its connections alive
// for the next transfer, with cookies, DNS and TLS sessions from share. Blocks until the transfer
// ends; whatever body arrived is kept, whatever the outcome. Raising cancel ends it early.
TransferResult transferPage(CURL* easy, CURLSH* share, const PageRequest& request,
                            const FetchOptions& options, const std::atomic<bool>& cancel);

}  // namespace zanbo
