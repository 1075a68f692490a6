#include "fetch/curl_transfer.h"

#include <algorithm>
#include <chrono>

#include "fetch/address_parts.h"
#include "fetch/curl_handles.h"
#include "fetch/tls_verification.h"

namespace zanbo {
namespace {

// What the callbacks of one transfer work on; they all run on the worker.
struct TransferState {
    CURL* easy;
    std::string& body;
    std::size_t bodyLimit;
    const TransferCancel& cancel;
    std::chrono::steady_clock::duration stallTimeout;
    // The stall clock runs only once the request is on its way; connecting has its own limit.
    bool requestSent = false;
    std::chrono::steady_clock::time_point lastProgress;
    curl_off_t sent = 0;
    // Why the callbacks ended the transfer, if they did.
    bool bodyCut = false;
    bool stalled = false;
};

constexpr const char* kKeptHeaders[] = {
    "Content-Type", "Content-Encoding", "Cache-Control", "Expires", "Date",
    "Age",          "Last-Modified",    "ETag",          "Vary",    "Location",
    "Retry-After"};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* state) {
    auto& transfer = *static_cast<TransferState*>(state);
    transfer.lastProgress = std::chrono::steady_clock::now();
    const std::size_t length = size * count;
    if (transfer.body.capacity() == 0) {
        // Room for the announced length at once: growing by doubling would hold up to three
        // times the body for a moment.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            transfer.body.reserve(
                std::min(static_cast<std::size_t>(announced), transfer.bodyLimit));
        }
    }
    const std::size_t room =
        transfer.bodyLimit - std::min(transfer.bodyLimit, transfer.body.size());
    if (length > room) {
        transfer.body.append(data, room);
        transfer.bodyCut = true;
        return 0;  // ends the transfer as a failed read; what arrived stays
    }
    transfer.body.append(data, length);
    return length;
}

std::size_t noteHeader(char*, std::size_t size, std::size_t count, void* state) {
    static_cast<TransferState*>(state)->lastProgress = std::chrono::steady_clock::now();
    return size * count;
}

// Called once the connection stands (TLS included), just before the request goes out.
int noteRequestSent(void* state, char*, char*, int, int) {
    auto& transfer = *static_cast<TransferState*>(state);
    transfer.requestSent = true;
    transfer.lastProgress = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl calls this about once a second even when nothing moves. Its own low-speed limit
// would be the wrong rule: it averages the speed, so a slow trickle fails and a stall after a
// burst is seen late.
int checkProgress(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<TransferState*>(state);
    if (transfer.cancel.raised()) return 1;
    if (!transfer.requestSent) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (sent != transfer.sent) {
        transfer.sent = sent;
        transfer.lastProgress = now;
    }
    transfer.stalled = now - transfer.lastProgress >= transfer.stallTimeout;
    return transfer.stalled ? 1 : 0;
}

// The fields of the last response (after an authentication exchange, the answer to the
// request with credentials); a field sent several times is joined with ", ".
ResponseHeaders keptHeaders(CURL* easy) {
    ResponseHeaders headers;
    for (const char* name : kKeptHeaders) {
        curl_header* header = nullptr;
        if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) continue;
        std::string value = header->value;
        for (std::size_t index = 1; index < header->amount; ++index) {
            curl_header* more = nullptr;
            if (curl_easy_header(easy, name, index, CURLH_HEADER, -1, &more) == CURLHE_OK) {
                value += ", ";
                value += more->value;
            }
        }
        headers.set(name, std::move(value));
    }
    return headers;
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

// Drives the one transfer in multi until it ends or cancel is raised, and gives its result.
// Waits as curl_easy_perform does, but a cancel's wake-up ends the wait.
CURLcode performUntilDone(CURLM* multi, const TransferCancel& cancel,
                          const std::function<void()>& underWay) {
    int running = 1;
    bool started = false;
    while (!cancel.raised()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (!started && underWay) underWay();
        started = true;
        if (running == 0) break;
        if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    if (running != 0) return CURLE_ABORTED_BY_CALLBACK;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

bool isTlsRefusal(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return true;
        default:
            return false;
    }
}

// Where libcurl itself would look for trusted certificates; empty when it was built without.
std::string builtInTrustLocation(CURL* easy, CURLINFO info) {
    char* location = nullptr;
    if (curl_easy_getinfo(easy, info, &location) != CURLE_OK || !location) return {};
    return location;
}

FetchOutcome byStatus(long status) {
    if (status >= 400) return {FetchOutcome::Kind::HttpStatus, status};
    return {};
}

// The callbacks' own reasons first: libcurl reports each of them as a plain failed write or an
// aborted transfer.
FetchOutcome outcomeOf(CURLcode code, const TransferState& state, const TransferCancel& cancel,
                       long status) {
    using Kind = FetchOutcome::Kind;
    if (code == CURLE_OK) return byStatus(status);
    // libcurl refuses a header block past its own limit as if memory had run out.
    if (state.bodyCut || code == CURLE_OUT_OF_MEMORY) return {Kind::TooLarge};
    if (cancel.raised()) return {Kind::Cancelled};
    if (state.stalled || code == CURLE_OPERATION_TIMEDOUT) return {Kind::TimedOut};
    if (isTlsRefusal(code)) return {Kind::TlsRefused};
    // An error status says more than how its body ended; any other answer that broke off is
    // no page. What came of it stays in the body, as for any failed read.
    if (status >= 400) return byStatus(status);
    if (status > 0) return {Kind::BodyCutOff};
    return {Kind::CouldNotConnect};
}

}  // namespace

TransferHandle newTransferHandle(HandleKind kind) {
    TransferHandle handle{kind, std::make_unique<TlsPeerCheck>(), CurlMulti(curl_multi_init()),
                          CurlEasy(curl_easy_init())};
    if (!handle) return {};
    // An empty file name switches the cookie engine on without reading a file. Once is enough:
    // each setting adds to a list of files that the handle keeps.
    if (kind == HandleKind::WithSecrets &&
        curl_easy_setopt(handle.easy.get(), CURLOPT_COOKIEFILE, "") != CURLE_OK) {
        return {};
    }
    return handle;
}

TransferResult transferPage(TransferHandle& handle, CURLSH* share, const std::string& url,
                            const std::vector<std::string>& headerLines,
                            const FetchOptions& options, TransferCancel& cancel,
                            const std::function<void()>& underWay) {
    CURL* const easy = handle.easy.get();
    CURLM* const multi = handle.multi.get();
    const bool withSecrets = handle.kind == HandleKind::WithSecrets;
    // Until a transfer runs, the client could not be set up: nothing went out.
    TransferResult result{.outcome = {FetchOutcome::Kind::CouldNotConnect},
                          .withoutSecrets = !withSecrets};
    const std::string target = withSecrets ? url : withoutCredentials(url);
    TlsPeerCheck& tls = *handle.tls;
    tls.host = withSecrets ? hostOf(url) : std::string();
    tls.trustedFile = options.caBundlePath.empty() ? builtInTrustLocation(easy, CURLINFO_CAINFO)
                                                   : options.caBundlePath;
    tls.trustedDirectory = builtInTrustLocation(easy, CURLINFO_CAPATH);
    tls.hostMismatch = false;
    const CurlList headers =
        headerList(withSecrets ? headerLines : linesWithoutCredentials(headerLines));
    if (!headers) return result;
    TransferState state{easy, result.body, options.maxBodyBytes, cancel, options.stallTimeout};

    // Every transfer sets the same options, so none stays behind from the handle's last one.
    // curl_easy_reset is not used: it drops the cookie engine's file list without freeing it.
    Options set(easy);
    set.set(CURLOPT_URL, target.c_str())
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_HTTPGET, 1L)
        .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
        // Our Accept line replaces libcurl's own, and no Accept-Encoding goes out.
        .set(CURLOPT_HTTPHEADER, headers.get())
        .set(CURLOPT_HTTP_CONTENT_DECODING, 0L)
        // Followed by the caller, so that each address of a chain meets the cache.
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        // Credentials in the address go out only in the scheme the server asks for. Without
        // them, Basic alone (libcurl refuses none) asks for nothing of the user's.
        .set(CURLOPT_HTTPAUTH, withSecrets ? CURLAUTH_ANY : CURLAUTH_BASIC)
        .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()))
        // Several workers may run at once: no signals, SIGPIPE is blocked on their threads.
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_SHARE, withSecrets ? share : nullptr)
        // The site's certificate is checked by setUpTlsVerification alone; an https proxy's,
        // by libcurl, chain and name, as for any proxy.
        .set(CURLOPT_SSL_VERIFYPEER, 0L)
        .set(CURLOPT_SSL_VERIFYHOST, 0L)
        .set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_SSL_CTX_FUNCTION, &setUpTlsVerification)
        .set(CURLOPT_SSL_CTX_DATA, handle.tls.get())
        .set(CURLOPT_WRITEFUNCTION, &appendBody)
        .set(CURLOPT_WRITEDATA, &state)
        .set(CURLOPT_HEADERFUNCTION, &noteHeader)
        .set(CURLOPT_HEADERDATA, &state)
        .set(CURLOPT_PREREQFUNCTION, &noteRequestSent)
        .set(CURLOPT_PREREQDATA, &state)
        .set(CURLOPT_NOPROGRESS, 0L)
        .set(CURLOPT_XFERINFOFUNCTION, &checkProgress)
        .set(CURLOPT_XFERINFODATA, &state);
    if (!options.caBundlePath.empty()) {
        set.set(CURLOPT_CAINFO, options.caBundlePath.c_str())
            .set(CURLOPT_PROXY_CAINFO, options.caBundlePath.c_str());
    }
    if (set.ok() && curl_multi_add_handle(multi, easy) == CURLM_OK) {
        cancel.watch(multi);
        // An error keeps whatever body arrived before it.
        const CURLcode code = performUntilDone(multi, cancel, underWay);
        cancel.watch(nullptr);
        // A transfer cut short closes its connection here; a whole one stays for the next.
        curl_multi_remove_handle(multi, easy);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
        result.complete = code == CURLE_OK;
        result.outcome = outcomeOf(code, state, cancel, result.status);
        result.hostMismatch = code != CURLE_OK && handle.tls->hostMismatch;
        result.headers = keptHeaders(easy);
        char* redirect = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
            result.redirectUrl = redirect;
        }
    }
    // The handle goes back to the pool: nothing of this call may stay pointed at.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    return result;
}

}  // namespace zanbo
