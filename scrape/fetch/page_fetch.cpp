#include "fetch/page_fetch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "cache/cache_write_queue.h"
#include "cache/response_cache.h"
#include "fetch/address_parts.h"
#include "fetch/cookie_file.h"
#include "fetch/curl_global.h"
#include "fetch/curl_handles.h"
#include "fetch/curl_share.h"
#include "fetch/curl_transfer.h"
#include "fetch/handle_pool.h"
#include "fetch/redirect_chain.h"
#include "fetch/request_lines.h"
#include "fetch/request_pacing.h"
#include "fetch/tls_verification.h"
#include "http/gzip_reader.h"
#include "http/response_decoding.h"

namespace zanbo {
namespace {

// How long a worker stays for a fetch queued behind its last one; a Preload answered by the
// cache queues the next chapter a fraction of this after taking a chapter.
constexpr std::chrono::milliseconds kStayForNextFetch{5};
// A page this large is written to the cache before its caller has it.
constexpr std::size_t kLargeBodyBytes = std::size_t{4} << 20;

// libcurl is told not to touch signals, so a write to a connection the server has closed would
// raise SIGPIPE and end the process. Blocked on the writing thread, it stays pending there and
// goes when the thread ends.
sigset_t sigpipeOnly() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

void blockSigpipeOnThisThread() {
    const sigset_t sigpipe = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

// For a thread that goes on afterwards: a SIGPIPE raised meanwhile is taken before unblocking.
template <typename Work>
void withoutSigpipe(Work work) {
    const sigset_t sigpipe = sigpipeOnly();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    work();
    const timespec noWait{};
    while (sigtimedwait(&sigpipe, nullptr, &noWait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

FetchOptions withCaBundle(FetchOptions options) {
    if (options.caBundlePath.empty()) options.caBundlePath = caBundleFromEnvironment();
    return options;
}

}  // namespace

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
    // is asked without secrets from then on. A surplus handle closes on the worker, where
    // SIGPIPE is blocked.
    TransferResult transferHop(TransferHandle& handle, const std::string& url,
                               const std::vector<std::string>& lines, TransferCancel& cancel,
                               const std::function<void()>& underWay) {
        const std::string origin = originOf(url);
        TransferResult response{.outcome = {FetchOutcome::Kind::CouldNotConnect}};
        if (origin.empty() || !isUnproven(origin)) {
            response = transferPage(handle, share.get(), url, lines, options, cancel, underWay);
            if (!response.hostMismatch || cancel.raised()) return response;
            if (!origin.empty()) {
                std::lock_guard lock(unprovenMutex);
                unprovenOrigins.insert(origin);
            }
        }
        TransferHandle withoutSecrets = handles.take(HandleKind::WithoutSecrets);
        if (!withoutSecrets) return response;
        response = transferPage(withoutSecrets, nullptr, url, lines, options, cancel, underWay);
        handles.give(std::move(withoutSecrets));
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

// One fetch's state, shared by the worker that runs it and, until it returns or gives up, the
// caller. The result is read once completion has finished; the worker leaves it alone from then
// on. A fetch queued behind another runs on that one's worker, straight after it.
struct PendingFetch::Transfer {
    Transfer(PageRequest pageRequest, PageFetchOptions options)
        : request(std::move(pageRequest)), fetchOptions(std::move(options)) {}

    // The thread started for first: it, then each fetch queued behind it, back to back on the
    // same connection. A predecessor on another worker ends first.
    static void runOnWorker(FetchSession::Shared& shared, std::shared_ptr<Transfer> first,
                            std::shared_ptr<Transfer> predecessor) {
        blockSigpipeOnThisThread();
        bool queued = predecessor != nullptr;
        if (predecessor) {
            predecessor->completion.waitUntilFinished();
            if (predecessor->cancel.raised()) first->waitUntilAskedFor();
            predecessor.reset();
        }
        for (std::shared_ptr<Transfer> transfer = first; transfer;) {
            const bool wentOut = transfer->perform(shared);
            std::shared_ptr<Transfer> next = transfer->takeQueued();
            if (next && wentOut && !transfer->cancel.raised()) {
                // Its caller learns of its end once the next request is under way: woken any
                // sooner, it would compete with this worker for the processor just then.
                next->whenUnderWay = [&shared, transfer] { transfer->end(shared); };
            } else {
                transfer->end(shared);
                // A caller that queues fetches is working through a list: it queues the next
                // one soon after it has this one, and staying for it spares starting a thread.
                // Either way, nothing can be queued here once this worker has passed.
                if (!next) {
                    next = transfer->waitForQueued(queued ? kStayForNextFetch
                                                          : std::chrono::milliseconds(0));
                }
                // Its caller gave it up, perhaps to stop altogether: the next one goes out only
                // once asked for.
                if (next && transfer->cancel.raised()) next->waitUntilAskedFor();
            }
            queued = queued || next;
            transfer = std::move(next);
        }
        first->done = true;
    }

    // Caller: successor is to run on this fetch's worker once this one has ended. False when
    // that worker is past that point, or something is queued already.
    bool queue(std::shared_ptr<Transfer> successor) {
        std::lock_guard lock(chainMutex);
        if (handedOn || next) return false;
        next = std::move(successor);
        nextQueued.notify_all();
        return true;
    }

    // Caller: it waits for this fetch, or has dropped it.
    void askFor() {
        std::lock_guard lock(askedMutex);
        asked = true;
        askedChanged.notify_all();
    }

    const PageRequest request;
    const PageFetchOptions fetchOptions;
    WorkerCompletion completion;
    TransferCancel cancel;
    // Its waits before its requests, which are not silence to its waiter.
    HoldRecord hold;
    // The thread started for this fetch has nothing left to do and may be joined at once.
    std::atomic<bool> done{false};
    // What wait() returns, set before completion finishes.
    FetchedPage page;
    // Set with page: a host of the fetch that had its page without the user's secrets.
    std::string hostWithoutSecrets;

private:
    // The transfer, whose end() comes later; true when a request went out. whenUnderWay is
    // called once the first request is under way, or at the latest on return.
    bool perform(FetchSession::Shared& shared) {
        bool wentOut = false;
        const std::function<void()> underWay = [&] {
            wentOut = true;
            if (whenUnderWay) std::exchange(whenUnderWay, nullptr)();
        };
        // Without a handle, the client could not be set up.
        result = {.outcome = {FetchOutcome::Kind::CouldNotConnect}};
        try {
            if (TransferHandle handle = shared.handles.take(HandleKind::WithSecrets)) {
                const HopTransfer transfer = [&](const std::string& url,
                                                 const std::vector<std::string>& lines) {
                    // A fetch that has to wait lets the one before it end first, rather than
                    // once this request is under way.
                    const auto endPredecessor = [&] {
                        if (whenUnderWay) std::exchange(whenUnderWay, nullptr)();
                    };
                    if (!shared.pacing.waitBeforeRequest(url, cancel, hold, endPredecessor)) {
                        return TransferResult{.outcome = {FetchOutcome::Kind::Cancelled}};
                    }
                    TransferResult response =
                        shared.transferHop(handle, url, lines, cancel, underWay);
                    const auto asked =
                        shared.pacing.noteResponse(url, response.status, response.headers);
                    if (response.outcome.kind == FetchOutcome::Kind::HttpStatus) {
                        response.outcome.retryAfter = asked;
                    }
                    return response;
                };
                const StoreUse use{
                    .heuristic = fetchOptions.chapterPage
                                     ? HeuristicLifetime(shared.options.chapterPageLifetime)
                                     : std::nullopt,
                    .revalidate = fetchOptions.revalidate};
                result = retrievePage(request, transfer, shared.cache.get(),
                                      shared.options.maxRedirects, cancel, cacheWrites, use);
                // Back before the caller wakes, so that its next fetch finds this connection.
                shared.handles.give(std::move(handle));
            }
        } catch (const std::exception&) {
            result = {.outcome = {FetchOutcome::Kind::CouldNotConnect}};
        }
        if (whenUnderWay) std::exchange(whenUnderWay, nullptr)();
        return wentOut;
    }

    // The completion; the cache's writes, which the caller need not wait for, are left to the
    // session's writing thread.
    void end(FetchSession::Shared& shared) {
        page.outcome = result.outcome;
        page.fromStore = result.fromStore;
        hostWithoutSecrets = std::move(result.hostWithoutSecrets);
        // The cache's copy of a large body would otherwise live through the decoding and the
        // conversion beside the page's own.
        if (result.body.size() >= kLargeBodyBytes) {
            for (const std::function<void()>& write : cacheWrites) write();
            cacheWrites.clear();
        }
        try {
            page.text = decodeResponseBody(std::move(result.body), result.contentType,
                                           contentEncodingFromHeader(result.contentEncoding));
            // The gzip reader stops at its cap as the transfer does at its own.
            if (page.text.size() >= kMaxDecodedBytes &&
                page.outcome.kind == FetchOutcome::Kind::Done) {
                page.outcome = {FetchOutcome::Kind::TooLarge};
            }
            if (fetchOptions.conversion) page.text = fetchOptions.conversion(std::move(page.text));
        } catch (const std::exception&) {
            page.text.clear();
        }
        // A failed fetch stores nothing of its own, and a stale copy it could not refresh stays.
        const bool forget = page.outcome.kind == FetchOutcome::Kind::Done && !mayKeep();
        completion.finish();
        if (forget) forgetPage(shared);
        // After the caller has its page: the writes would compete with it for the processor.
        shared.cacheWrites.push(std::move(cacheWrites));
    }

    bool mayKeep() const {
        if (!fetchOptions.mayKeep) return true;
        try {
            return fetchOptions.mayKeep(page.text);
        } catch (const std::exception&) {
            return false;
        }
    }

    // A page its caller cannot use (a throttle notice, a placeholder) would answer every later
    // fetch of it while it stays fresh: nothing of it is stored, and an old copy goes.
    // The removal goes after the fetch's own writes and hides them from lookups at once; the
    // other addresses of its redirect chain keep what they stored.
    void forgetPage(FetchSession::Shared& shared) {
        if (ResponseCache* cache = shared.cache.get(); cache && !result.finalUrl.empty()) {
            cacheWrites.push_back(cache->removeLater(result.finalUrl));
        }
    }

    // The fetch queued behind this one, if any; none can be queued after one is taken.
    std::shared_ptr<Transfer> takeQueued() {
        std::lock_guard lock(chainMutex);
        if (next) handedOn = true;
        return std::move(next);
    }

    // The same, waiting up to wait for one; none can be queued after.
    std::shared_ptr<Transfer> waitForQueued(std::chrono::milliseconds wait) {
        std::unique_lock lock(chainMutex);
        nextQueued.wait_for(lock, wait, [this] { return next != nullptr; });
        handedOn = true;
        return std::move(next);
    }

    void waitUntilAskedFor() {
        std::unique_lock lock(askedMutex);
        askedChanged.wait(lock, [this] { return asked; });
    }

    // The worker's alone.
    RetrievedPage result;
    CacheWrites cacheWrites;
    std::function<void()> whenUnderWay;
    // The queue of one behind this fetch, which the caller fills and the worker empties.
    std::mutex chainMutex;
    std::condition_variable nextQueued;
    std::shared_ptr<Transfer> next;
    bool handedOn = false;
    std::mutex askedMutex;
    std::condition_variable askedChanged;
    bool asked = false;
};

PendingFetch::PendingFetch(PendingFetch&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      worker_(std::move(other.worker_)),
      transfer_(std::move(other.transfer_)) {}

PendingFetch& PendingFetch::operator=(PendingFetch&& other) noexcept {
    if (this != &other) {
        handOver(true);
        session_ = std::exchange(other.session_, nullptr);
        worker_ = std::move(other.worker_);
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}

PendingFetch::~PendingFetch() {
    handOver(true);
}

void PendingFetch::handOver(bool cancelTransfer) {
    if (!transfer_) return;
    // Cancelled rather than left to run: it frees its connection and thread sooner.
    if (cancelTransfer) {
        transfer_->cancel.raise();
        transfer_->askFor();
    }
    // A fetch queued on another's worker has no thread of its own.
    if (worker_.joinable()) {
        session_->lingering_.push_back({std::move(worker_), std::move(transfer_)});
    }
    transfer_.reset();
    session_ = nullptr;
}

bool PendingFetch::waitCountingHolds(FetchWaiter& waiter) {
    using Clock = HoldRecord::Clock;
    const std::chrono::milliseconds idleLimit = session_->shared_->options.waitIdleLimit;
    std::chrono::milliseconds limit = idleLimit;
    for (;;) {
        const Clock::time_point started = Clock::now();
        if (waiter.wait(transfer_->completion, limit)) return true;
        const Clock::time_point now = Clock::now();
        // Given up before its limit: the window closed, or the user interrupted.
        if (now - started < limit) return false;
        // The silence counts from the end of the worker's hold, if one overlapped it.
        const std::optional<Clock::time_point> holdEnd = transfer_->hold.lastEnd();
        if (!holdEnd || *holdEnd <= started) return false;
        const Clock::duration silence = *holdEnd >= now ? Clock::duration::zero() : now - *holdEnd;
        limit = std::chrono::duration_cast<std::chrono::milliseconds>(idleLimit - silence);
        if (limit <= std::chrono::milliseconds::zero()) return false;
    }
}

FetchedPage PendingFetch::wait(FetchWaiter& waiter) {
    // Nothing was started: the address is no http or https address, or the client is unusable.
    if (!transfer_) return {.outcome = {FetchOutcome::Kind::CouldNotConnect}};
    transfer_->askFor();
    bool finished = false;
    try {
        finished = waitCountingHolds(waiter);
    } catch (...) {
        handOver(true);
        throw;
    }
    if (!finished) {
        handOver(true);
        return {.outcome = {FetchOutcome::Kind::TimedOut}};
    }
    // Taking the completion's lock orders the worker's writes to the page before this read,
    // whatever the waiter did to learn of the end.
    transfer_->completion.isFinished();
    FetchedPage page = std::move(transfer_->page);
    const std::string host = std::move(transfer_->hostWithoutSecrets);
    FetchSession* const session = session_;
    handOver(false);
    if (!host.empty()) session->noteFetchedWithoutSecrets(host);
    return page;
}

FetchSession::FetchSession(std::filesystem::path cookieFile, FetchOptions options)
    : shared_(std::make_shared<Shared>(std::move(options))), cookieFile_(std::move(cookieFile)) {
    if (shared_->isValid() && !cookieFile_.empty()) {
        loadedCookies_ = readCookieFile(cookieFile_);
        shared_->share.addCookies(loadedCookies_);
        if (!canKeepCookiesIn(cookieFile_)) shared_->warn(FetchWarning::CookieFileUnusable);
    }
}

FetchSession::~FetchSession() {
    // All cancelled before any is joined: a worker may be running fetches queued behind its own.
    for (LingeringWorker& worker : lingering_) worker.transfer->cancel.raise();
    for (LingeringWorker& worker : lingering_) worker.thread.join();
    lingering_.clear();
    if (shared_->isValid() && !cookieFile_.empty() &&
        !saveCookieFile(cookieFile_, loadedCookies_, shared_->share.cookies())) {
        shared_->warn(FetchWarning::CookieFileUnusable);
    }
}

void FetchSession::setWithoutSecretsNotice(WithoutSecretsNotice notice) {
    withoutSecretsNotice_ = std::move(notice);
}

void FetchSession::noteFetchedWithoutSecrets(const std::string& host) {
    if (!hostsWithoutSecrets_.insert(host).second || !withoutSecretsNotice_) return;
    // A copy: the notice may replace itself.
    const WithoutSecretsNotice notice = withoutSecretsNotice_;
    notice(host);
}

void FetchSession::joinDoneWorkers() {
    std::erase_if(lingering_, [](LingeringWorker& worker) {
        if (!worker.transfer->done) return false;
        worker.thread.join();
        return true;
    });
}

std::chrono::steady_clock::duration FetchSession::siteHoldLeft() const {
    return shared_->pacing.siteHoldLeft();
}

FetchedPage FetchSession::fetchPage(const Text& address, FetchWaiter& waiter) {
    return startFetch(address).wait(waiter);
}

PendingFetch FetchSession::startFetch(const Text& address, const PendingFetch* after,
                                      PageConversion conversion) {
    return startFetch(address, after, PageFetchOptions{.conversion = std::move(conversion)});
}

PendingFetch FetchSession::startFetch(const Text& address, const PendingFetch* after,
                                      PageFetchOptions fetchOptions) {
    joinDoneWorkers();
    PendingFetch pending;
    std::optional<PageRequest> request = makePageRequest(address);
    if (!request || !shared_->isValid()) return pending;

    auto transfer = std::make_shared<Transfer>(std::move(*request), std::move(fetchOptions));
    std::shared_ptr<Transfer> predecessor = after ? after->transfer_ : nullptr;
    pending.session_ = this;
    // On the predecessor's worker there is no thread to wake between the two requests.
    if (predecessor && predecessor->queue(transfer)) {
        pending.transfer_ = std::move(transfer);
        return pending;
    }
    try {
        // The worker owns its copies of the shared pointers.
        pending.worker_ = std::thread([shared = shared_, transfer, predecessor] {
            Transfer::runOnWorker(*shared, transfer, predecessor);
        });
    } catch (const std::system_error&) {
        return {};
    }
    pending.transfer_ = std::move(transfer);
    return pending;
}

}  // namespace zanbo
