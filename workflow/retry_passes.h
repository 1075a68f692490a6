#pragma once

#include <chrono>

namespace zanbo {

// The wait before retry pass number pass (from 1) over chapters that failed: 2 s, doubling each
// pass, at most the 60 s that also caps a site's Retry-After, and never less than the hold the
// site asked for. A site that failed chapters may be busy: each pass gives it longer.
std::chrono::steady_clock::duration retryPassWait(long long pass,
                                                  std::chrono::steady_clock::duration siteHold);

}  // namespace zanbo
