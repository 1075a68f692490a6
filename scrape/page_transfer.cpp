#include "page_transfer.h"

#include <algorithm>
#include <chrono>

#include "curl_handles.h"
#include "tls_verification.h"

namespace zanbo {
namespace {

// What the callbacks of one transfer work on; they all run on the worker.
struct TransferState {
    std::string& body;
    std::size_t bodyLimit;
    const std::atomic<bool>& cancel;
    std::chrono::steady_clock::duration stallTimeout;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    curl_off_t sent = 0;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* state) {
    auto& transfer = *static_cast<TransferState*>(state);
    transfer.lastProgress = std::chrono::steady_clock::now();
    const std::size_t length = size * count;
    const std::size_t room =
        transfer.bodyLimit - std::min(transfer.bodyLimit, transfer.body.size());
    if (length > room) {
        transfer.body.append(data, room);
        return 0;  // ends the transfer as a failed read; what arrived stays
    }
    transfer.body.append(data, length);
    return length;
}

std::size_t noteHeader(char*, std::size_t size, std::size_t count, void* state) {
    static_cast<TransferState*>(state)->lastProgress = std::chrono::steady_clock::now();
    return size * count;
}

// libcurl calls this about once a second even when nothing moves. Its own low-speed limit
// would be the wrong rule: it averages the speed, so a slow trickle fails and a stall after a
// burst is seen late.
int checkProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<TransferState*>(state);
    if (transfer.cancel.load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (sent != transfer.sent) {
        transfer.sent = sent;
        transfer.lastProgress = now;
    }
    return now - transfer.lastProgress >= transfer.stallTimeout ? 1 : 0;
}

std::string finalHeaderValue(CURL* easy, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
    return header->value;
}

CurlList headerList(const std::vector<std::string>& lines) {
    CurlList list;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) return nullptr;
        list.release();
        list.reset(longer);
    }
    return list;
}

class Options {
public:
    explicit Options(CURL* easy) : easy_(easy) {}

    template <typename Value>
    Options& set(CURLoption option, Value value) {
        ok_ = ok_ && curl_easy_setopt(easy_, option, value) == CURLE_OK;
        return *this;
    }
    bool ok() const { return ok_; }

private:
    CURL* easy_;
    bool ok_ = true;
};

}  // namespace

CurlEasy newTransferHandle() {
    CurlEasy easy(curl_easy_init());
    // An empty file name switches the cookie engine on without reading a file. Once is enough:
    // each setting adds to a list of files that the handle keeps.
    if (easy && curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "") != CURLE_OK) return nullptr;
    return easy;
}

TransferResult transferPage(CURL* easy, CURLSH* share, const PageRequest& request,
                            const FetchOptions& options, const std::atomic<bool>& cancel) {
    TransferResult result;
    const CurlList headers = headerList(request.headerLines);
    if (!headers) return result;
    TransferState state{result.body, options.maxBodyBytes, cancel, options.stallTimeout};

    // Every transfer sets the same options, so none stays behind from the handle's last one.
    // curl_easy_reset is not used: it drops the cookie engine's file list without freeing it.
    Options set(easy);
    set.set(CURLOPT_URL, request.url.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_HTTPGET, 1L)
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        // Our Accept line replaces libcurl's own, and no Accept-Encoding goes out.
        .set(CURLOPT_HTTPHEADER, headers.get())
        .set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
        .set(CURLOPT_FOLLOWLOCATION, 1L)
        .set(CURLOPT_MAXREDIRS, options.maxRedirects)
        .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()))
        // Several workers may run at once: no signals, SIGPIPE is blocked on their threads.
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_SHARE, share)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 0L)
        .set(CURLOPT_SSL_CTX_FUNCTION, &acceptCertificatesOutsideTheirDates)
        .set(CURLOPT_WRITEFUNCTION, &appendBody)
        .set(CURLOPT_WRITEDATA, &state)
        .set(CURLOPT_HEADERFUNCTION, &noteHeader)
        .set(CURLOPT_HEADERDATA, &state)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &checkProgress)
        .set(CURLOPT_XFERINFODATA, &state);
    if (!options.caBundlePath.empty()) set.set(CURLOPT_CAINFO, options.caBundlePath.c_str());
    if (set.ok()) {
        // The outcome does not matter: an error keeps whatever body arrived before it.
        curl_easy_perform(easy);
        result.contentType = finalHeaderValue(easy, "Content-Type");
        result.contentEncoding = finalHeaderValue(easy, "Content-Encoding");
    }
    // The handle goes back to the pool: nothing of this call may stay pointed at.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    return result;
}

}  // namespace zanbo
