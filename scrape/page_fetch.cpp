#include "page_fetch.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "cache_write_queue.h"
#include "curl_global.h"
#include "curl_handles.h"
#include "curl_share.h"
#include "page_request.h"
#include "page_retrieval.h"
#include "page_transfer.h"
#include "response_cache.h"
#include "response_decoding.h"

namespace zanbo {
namespace {

// Idle handles kept for their connections; more than this only happens after nested fetches.
constexpr std::size_t kMaxIdleHandles = 4;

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

}  // namespace

// What the workers share with the session. Each idle handle keeps its own live connections,
// so a fetch that follows another on the same host reuses its connection. libcurl's shared
// connection cache is not used: it is unsafe while transfers run on several threads, and nested
// fetches and abandoned transfers do run at once.
struct FetchSession::Shared {
    explicit Shared(FetchOptions fetchOptions) : options(std::move(fetchOptions)) {
        if (!options.cacheDirectory.empty()) {
            cache = std::make_unique<ResponseCache>(options.cacheDirectory, options.cacheMaxBytes);
        }
    }

    // Closing a TLS connection writes to it.
    ~Shared() {
        withoutSigpipe([this] { idleHandles.clear(); });
    }

    bool isValid() const { return global.ok() && share.isValid(); }

    TransferHandle takeHandle() {
        {
            std::lock_guard lock(idleMutex);
            if (!idleHandles.empty()) {
                TransferHandle handle = std::move(idleHandles.back());
                idleHandles.pop_back();
                return handle;
            }
        }
        return newTransferHandle();
    }

    void returnHandle(TransferHandle handle) {
        std::lock_guard lock(idleMutex);
        if (idleHandles.size() < kMaxIdleHandles) idleHandles.push_back(std::move(handle));
        // Otherwise it closes here, on the worker, where SIGPIPE is blocked.
    }

    CurlGlobal global;
    const FetchOptions options;
    CurlShare share;
    // Opened by the first worker that asks it.
    std::unique_ptr<ResponseCache> cache;
    // Goes before the cache, once its writes are made.
    CacheWriteQueue cacheWrites;
    std::mutex idleMutex;
    std::vector<TransferHandle> idleHandles;
};

// One fetch's state, shared by the worker that runs it and, until it returns or gives up, the
// caller. The result is read once completion has finished; the worker leaves it alone from then
// on. A fetch queued behind another runs on that one's worker, straight after it.
struct PendingFetch::Transfer {
    explicit Transfer(PageRequest pageRequest) : request(std::move(pageRequest)) {}

    // The thread started for first: it, then each fetch queued behind it, back to back on the
    // same connection. A predecessor on another worker ends first.
    static void runOnWorker(FetchSession::Shared& shared, std::shared_ptr<Transfer> first,
                            std::shared_ptr<Transfer> predecessor) {
        blockSigpipeOnThisThread();
        if (predecessor) {
            predecessor->completion.waitUntilFinished();
            if (predecessor->cancel.raised()) first->waitUntilAskedFor();
            predecessor.reset();
        }
        for (std::shared_ptr<Transfer> transfer = first; transfer;) {
            transfer->perform(shared);
            std::shared_ptr<Transfer> next = transfer->handOnToNext();
            // Its caller gave it up, perhaps to stop altogether: the next one goes out only once
            // asked for.
            if (next && transfer->cancel.raised()) next->waitUntilAskedFor();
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
        return true;
    }

    // Caller: it waits for this fetch, or has dropped it.
    void askFor() {
        std::lock_guard lock(askedMutex);
        asked = true;
        askedChanged.notify_all();
    }

    const PageRequest request;
    WorkerCompletion completion;
    TransferCancel cancel;
    // The thread started for this fetch has nothing left to do and may be joined at once.
    std::atomic<bool> done{false};
    RetrievedPage result;

private:
    // The transfer and the completion; the cache's writes, which the caller need not wait
    // for, are left to the session's writing thread.
    void perform(FetchSession::Shared& shared) {
        CacheWrites cacheWrites;
        try {
            if (TransferHandle handle = shared.takeHandle()) {
                const HopTransfer transfer = [&](const std::string& url,
                                                 const std::vector<std::string>& lines) {
                    return transferPage(handle, shared.share.get(), url, lines, shared.options,
                                        cancel);
                };
                result = retrievePage(request, transfer, shared.cache.get(),
                                      shared.options.maxRedirects, cancel, cacheWrites);
                // Back before the caller wakes, so that its next fetch finds this connection.
                shared.returnHandle(std::move(handle));
            }
        } catch (const std::exception&) {
            result = {};
        }
        completion.finish();
        shared.cacheWrites.push(std::move(cacheWrites));
    }

    std::shared_ptr<Transfer> handOnToNext() {
        std::lock_guard lock(chainMutex);
        handedOn = true;
        return std::move(next);
    }

    void waitUntilAskedFor() {
        std::unique_lock lock(askedMutex);
        askedChanged.wait(lock, [this] { return asked; });
    }

    std::mutex chainMutex;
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

Text PendingFetch::wait(FetchWaiter& waiter) {
    if (!transfer_) return {};
    transfer_->askFor();
    bool finished = false;
    try {
        finished = waiter.wait(transfer_->completion, session_->shared_->options.waitIdleLimit);
    } catch (...) {
        handOver(true);
        throw;
    }
    if (!finished) {
        handOver(true);
        return {};
    }
    // Taking the completion's lock orders the worker's writes to the result before this read,
    // whatever the waiter did to learn of the end.
    transfer_->completion.isFinished();
    RetrievedPage result = std::move(transfer_->result);
    handOver(false);
    return decodeResponseBody(std::move(result.body), result.contentType,
                              contentEncodingFromHeader(result.contentEncoding));
}

FetchSession::FetchSession(std::filesystem::path cookieFile, FetchOptions options)
    : shared_(std::make_shared<Shared>(std::move(options))), cookieFile_(std::move(cookieFile)) {
    if (shared_->isValid() && !cookieFile_.empty()) {
        shared_->share.addCookies(readCookieFile(cookieFile_));
    }
}

FetchSession::~FetchSession() {
    // All cancelled before any is joined: a worker may be running fetches queued behind its own.
    for (LingeringWorker& worker : lingering_) worker.transfer->cancel.raise();
    for (LingeringWorker& worker : lingering_) worker.thread.join();
    lingering_.clear();
    if (shared_->isValid() && !cookieFile_.empty()) {
        writeCookieFile(cookieFile_, shared_->share.cookies());
    }
}

void FetchSession::joinDoneWorkers() {
    std::erase_if(lingering_, [](LingeringWorker& worker) {
        if (!worker.transfer->done) return false;
        worker.thread.join();
        return true;
    });
}

std::filesystem::path defaultCacheDirectory() {
    if (const char* cacheHome = std::getenv("XDG_CACHE_HOME"); cacheHome && *cacheHome == '/') {
        return std::filesystem::path(cacheHome) / "zanbo";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return std::filesystem::path(home) / ".cache" / "zanbo";
    }
    return {};
}

Text FetchSession::fetchPage(const Text& address, FetchWaiter& waiter) {
    return startFetch(address).wait(waiter);
}

PendingFetch FetchSession::startFetch(const Text& address, const PendingFetch* after) {
    joinDoneWorkers();
    PendingFetch pending;
    std::optional<PageRequest> request = makePageRequest(address);
    if (!request || !shared_->isValid()) return pending;

    auto transfer = std::make_shared<Transfer>(std::move(*request));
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
