#pragma once

#include <atomic>
#include <filesystem>
#include <ostream>

#include "fetch/fetch_options.h"

namespace zanbo {

// What the fetch session could not keep, noted on whichever thread finds it and told once the
// session has ended, so that no line cuts into the progress display.
class SessionWarnings {
public:
    // Any thread.
    void note(FetchWarning warning);
    // One line each on out.
    void print(std::ostream& out, const std::filesystem::path& cookieFile,
               const std::filesystem::path& cacheDirectory) const;

private:
    std::atomic<bool> cookieFileUnusable_{false};
    std::atomic<bool> cacheUnusable_{false};
};

}  // namespace zanbo
