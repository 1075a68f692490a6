#pragma once

// The inside of a fetch session, for page_fetch.cpp: one fetch on its worker thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cache/response_checksum.h"
#include "fetch/fetch_waiter.h"
#include "fetch/redirect_chain.h"
#include "fetch/request_lines.h"
#include "fetch/session_shared.h"
#include "fetch/sigpipe_guard.h"
#include "fetch/transfer_cancel.h"
#include "http/gzip_reader.h"
#include "http/response_decoding.h"

namespace zanbo {

// How long a worker stays for a fetch queued behind its last one; a Preload answered by the
// cache queues the next chapter a fraction of this after taking a chapter.
inline constexpr std::chrono::milliseconds kStayForNextFetch{5};
// A page this large is written to the cache before its caller has it.
inline constexpr std::size_t kLargeBodyBytes = std::size_t{4} << 20;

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
                                                 const std::vector<std::string>& lines,
                                                 bool withoutSecrets) {
                    // A fetch that has to wait lets the one before it end first, rather than
                    // once this request is under way.
                    const auto endPredecessor = [&] {
                        if (whenUnderWay) std::exchange(whenUnderWay, nullptr)();
                    };
                    if (!shared.pacing.waitBeforeRequest(url, cancel, hold, endPredecessor)) {
                        return TransferResult{.outcome = {FetchOutcome::Kind::Cancelled}};
                    }
                    TransferResult response =
                        shared.transferHop(handle, url, lines, withoutSecrets, cancel, underWay);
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
                    .revalidate = fetchOptions.revalidate,
                    .conversionName = keptConversionName(),
                    .keepsStoredCopy = fetchOptions.chapterPage};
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
        // The body a new conversion is made of, where that conversion is to be kept.
        std::optional<std::int64_t> convertedBody;
        // A body that broke off is no page, whatever part of it came.
        if (result.fromStore || page.outcome.kind != FetchOutcome::Kind::BodyCutOff) {
            if (!result.conversion && keepsConversion(shared)) {
                convertedBody = bodyChecksum(result.body);
            }
            std::optional<Text> text =
                pageText(std::move(result.body), result.contentType, result.contentEncoding,
                         std::move(result.conversion));
            if (!text) convertedBody.reset();
            page.text = std::move(text).value_or(Text());
        }
        // A failed fetch stores nothing of its own, and a stale copy it could not refresh stays.
        const bool done = page.outcome.kind == FetchOutcome::Kind::Done;
        const bool keep = done && mayKeep();
        if (keep && result.replaceKeptCopy) cacheWrites.push_back(result.replaceKeptCopy());
        if (keep && convertedBody) {
            cacheWrites.push_back(shared.cache->keepConversionLater(
                result.finalUrl, *convertedBody, {fetchOptions.conversionName, page.text}));
        }
        // An answer that cannot stand for a kept copy leaves it as it was, and in its place.
        const bool standsIn = !keep && result.keptCopy;
        if (standsIn) {
            CachedResponse& kept = *result.keptCopy;
            page.text = pageText(std::move(kept.body), kept.headers.value("Content-Type"),
                                 kept.headers.value("Content-Encoding"), std::move(kept.conversion))
                            .value_or(Text());
            page.fromStore = true;
        }
        // Decided before the caller may take the page's fields. A page that came without
        // secrets changes nothing in the store.
        const bool forget = done && !keep && !standsIn && hostWithoutSecrets.empty();
        completion.finish();
        if (forget) forgetPage(shared);
        // After the caller has its page: the writes would compete with it for the processor.
        shared.cacheWrites.push(std::move(cacheWrites));
    }

    // A body decoded and converted as the caller asked, or what the conversion made of it
    // before; nothing when either throws.
    std::optional<Text> pageText(std::string body, const std::string& contentType,
                                 const std::string& contentEncoding,
                                 std::optional<KeptConversion> kept) {
        try {
            // What the conversion made of this very body before.
            if (kept) return std::move(kept->text);
            Text text = decodeResponseBody(std::move(body), contentType,
                                           contentEncodingFromHeader(contentEncoding));
            // The gzip reader stops at its cap as the transfer does at its own.
            if (text.size() >= kMaxDecodedBytes && page.outcome.kind == FetchOutcome::Kind::Done) {
                page.outcome = {FetchOutcome::Kind::TooLarge};
            }
            if (fetchOptions.conversion) text = fetchOptions.conversion(std::move(text));
            return text;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The name this fetch's conversion is kept and found under in the store; empty where none
    // is: without a conversion, its name or a store.
    std::string keptConversionName() const {
        return fetchOptions.conversion ? fetchOptions.conversionName : std::string();
    }

    // Whether what the conversion makes of this fetch's body is kept beside it. Nothing made of
    // a page sent without secrets is, as nothing of the page is; nor of a large one, whose copy
    // would be held until written.
    bool keepsConversion(const FetchSession::Shared& shared) const {
        return !keptConversionName().empty() && shared.cache && !result.finalUrl.empty() &&
               hostWithoutSecrets.empty() && result.body.size() < kLargeBodyBytes;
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

}  // namespace zanbo
