#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "fetch_wait.h"
#include "text.h"

namespace zanbo {

struct FetchOptions {
    std::chrono::milliseconds connectTimeout{90'000};
    // A send or receive that makes no progress for this long fails; what arrived is kept.
    std::chrono::milliseconds stallTimeout{90'000};
    // The waiter gives up after this long with neither the worker ending nor a window event.
    std::chrono::milliseconds waitIdleLimit{90'000};
    // Empty: the system's CA store.
    std::string caBundlePath;
    long maxRedirects = 20;
};

// $XDG_DATA_HOME/zanbo/cookies.txt, or ~/.local/share/zanbo/cookies.txt.
std::filesystem::path defaultCookieFilePath();

// Everything that fetches of one run share: the cookie store and the kept-alive connections.
// Cookies that carry an expiry are read from cookieFile at construction and written back at
// destruction; an empty path keeps cookies for the run only.
class FetchSession {
public:
    explicit FetchSession(std::filesystem::path cookieFile = defaultCookieFilePath(),
                          FetchOptions options = {});
    ~FetchSession();
    FetchSession(const FetchSession&) = delete;
    FetchSession& operator=(const FetchSession&) = delete;

    // GETs address on a worker thread while waiter keeps the caller's window working, and
    // returns the decoded body of the final response; the empty Text on any failure.
    Text fetchPage(const Text& address, FetchWaiter& waiter);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::filesystem::path cookieFile_;
    FetchOptions options_;
};

}  // namespace zanbo
