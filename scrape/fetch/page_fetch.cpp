#include "fetch/page_fetch.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "fetch/cookie_file.h"
#include "fetch/fetch_worker.h"
#include "fetch/request_lines.h"
#include "fetch/session_shared.h"

namespace zanbo {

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
