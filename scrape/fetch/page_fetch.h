#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fetch/fetch_options.h"
#include "fetch/fetch_outcome.h"
#include "fetch/fetch_waiter.h"
#include "text/text.h"

namespace zanbo {

class FetchSession;

// Turns a fetched page into what its caller wants of it, on the fetch's worker.
using PageConversion = std::function<Text(Text page)>;

// Told of a host whose certificate names another host: its page was fetched all the same, but
// without the run's cookies or the address's credentials, and nothing it set or sent was kept.
using WithoutSecretsNotice = std::function<void(const std::string& host)>;
// How one fetch is made and what becomes of its page.
struct PageFetchOptions {
    PageConversion conversion;
    // Names the conversion, and must change whenever what it makes of a page does. With a name,
    // what it made of a page that may be kept is kept beside that page in the response store,
    // and a page answered from the store is not converted again where its kept conversion has
    // the same name.
    std::string conversionName;
    // A novel's chapter page: kept for FetchOptions::chapterPageLifetime when the site says
    // nothing of its freshness.
    bool chapterPage = false;
    // Asks the site even when a kept copy is fresh, conditionally where it has validators.
    bool revalidate = false;
    // Whether the converted page may stay in the response store; none: it may. When it may not,
    // nothing of this fetch is stored and any stored copy of its final address goes. Called on
    // the worker, like the conversion.
    std::function<bool(const Text& converted)> mayKeep;
};

// A fetch under way on its worker thread; its page is taken once, by wait(). Dropped before
// that, it is cancelled. It must not outlive its session.
class PendingFetch {
public:
    PendingFetch() = default;
    PendingFetch(PendingFetch&& other) noexcept;
    PendingFetch& operator=(PendingFetch&& other) noexcept;
    ~PendingFetch();

    // Waits while waiter keeps the caller's window working and returns the decoded body of the
    // final response, converted if startFetch was given a conversion, and how the fetch ended:
    // the empty Text on any failure, when the wait gives up, or when nothing was started. May
    // be called from inside another fetch's wait.
    FetchedPage wait(FetchWaiter& waiter);

private:
    friend class FetchSession;

    struct Transfer;

    // Hands the worker to the session, which joins it once it is done.
    void handOver(bool cancelTransfer);
    // The waiter's wait, where the worker's holds before a request do not count as silence.
    bool waitCountingHolds(FetchWaiter& waiter);

    FetchSession* session_ = nullptr;
    std::thread worker_;
    std::shared_ptr<Transfer> transfer_;
};

// Everything that fetches of one run share: the cookie store, the kept-alive connections and
// the response cache.
// Cookies that carry an expiry are read from cookieFile at construction and merged back into it
// at destruction; an empty path keeps cookies for the run only. Its destructor waits for every
// transfer it started, so libcurl may be cleaned up after it.
class FetchSession {
public:
    explicit FetchSession(std::filesystem::path cookieFile, FetchOptions options = {});
    ~FetchSession();
    FetchSession(const FetchSession&) = delete;
    FetchSession& operator=(const FetchSession&) = delete;

    // GETs address on a worker thread while waiter keeps the caller's window working, and
    // returns the decoded body of the final response and how the fetch ended; the empty Text on
    // any failure. May be called again from inside waiter, by a handler nested in the wait.
    FetchedPage fetchPage(const Text& address, FetchWaiter& waiter);

    // Starts the GET of address on a worker thread and returns at once. With after, the
    // request goes out only once after's transfer has ended, on the connection it leaves and,
    // while after's worker has not gone past it, on that same worker: the caller can work on
    // one page while the next downloads, and the site still gets one request at a time, with
    // no thread to wake up in between. With conversion, the worker converts the decoded page
    // before the caller learns of the end, and wait() gives the result; it must not throw
    // anything but std::exception (which gives the empty Text) and must be safe on any thread.
    PendingFetch startFetch(const Text& address, const PendingFetch* after = nullptr,
                            PageConversion conversion = {});
    PendingFetch startFetch(const Text& address, const PendingFetch* after,
                            PageFetchOptions fetchOptions);

    // How much longer a site's Retry-After holds this session's next request to it (the
    // longest, when several sites asked); zero when no site asked.
    std::chrono::steady_clock::duration siteHoldLeft() const;
    // Called on the caller's thread, inside a wait, the first time in this session that a page
    // came from a host without secrets; none by default. An empty function ends the notices.
    void setWithoutSecretsNotice(WithoutSecretsNotice notice);

private:
    friend class PendingFetch;
    struct Shared;
    using Transfer = PendingFetch::Transfer;
    struct LingeringWorker {
        std::thread thread;
        std::shared_ptr<Transfer> transfer;
    };

    void joinDoneWorkers();
    void noteFetchedWithoutSecrets(const std::string& host);

    std::shared_ptr<Shared> shared_;
    std::filesystem::path cookieFile_;
    // As read at the start: the cookies this session leaves unchanged keep what another run
    // saved meanwhile.
    std::vector<std::string> loadedCookies_;
    // Workers whose fetch has returned or was given up (cancelled), and which may still be
    // running fetches queued behind it: joined once done, and all before the session goes.
    std::vector<LingeringWorker> lingering_;
    // The caller's thread's alone.
    WithoutSecretsNotice withoutSecretsNotice_;
    std::set<std::string> hostsWithoutSecrets_;
};

}  // namespace zanbo
