#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fetch/pacing_clock.h"

namespace zanbo {

// What a session could not keep for later runs; the run itself goes on without it.
enum class FetchWarning { CookieFileUnusable, CacheUnusable };

// The program keeps these defaults; tests make them short or point them at a test CA.
struct FetchOptions {
    // Connecting, TLS handshake included.
    std::chrono::milliseconds connectTimeout{90'000};
    // Once the request is on its way, a transfer that sends and receives nothing for this long
    // fails; what arrived is kept. Checked about once a second.
    std::chrono::milliseconds stallTimeout{90'000};
    // The waiter gives up after this long with neither the worker ending nor a window event.
    std::chrono::milliseconds waitIdleLimit{90'000};
    // Empty: the system's CA store.
    std::string caBundlePath;
    long maxRedirects = 20;
    // A longer body is cut here, as if its read had failed: hostile servers can send without end.
    std::size_t maxBodyBytes = std::size_t{64} << 20;
    // The folder of the response cache, shared with later runs; empty: no cache.
    std::filesystem::path cacheDirectory;
    // The cache file stays within this; least recently used responses go first.
    std::uint64_t cacheMaxBytes = std::uint64_t{512} << 20;
    // The least time between the end of one response and the next request.
    std::chrono::steady_clock::duration requestGap{0};
    // Null: the system's clocks.
    std::shared_ptr<PacingClock> pacingClock;
    // Told once for each kind, on any thread, at the latest in the session's destructor.
    std::function<void(FetchWarning)> onWarning;
    // How long a chapter page that says nothing of its freshness stays fresh: once published, a
    // chapter rarely changes.
    std::chrono::seconds chapterPageLifetime{std::chrono::days(30)};
};

}  // namespace zanbo
