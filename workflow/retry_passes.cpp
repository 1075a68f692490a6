/*
 * Waits 2, 4 and 8 seconds for passes 1, 2 and 3 (lower passes count as 1), capped at
 * kLongestHold, which every pass from 6 on gets directly; the wait is never shorter than siteHold.
 */
#include "workflow/retry_passes.h"

#include <algorithm>

#include "fetch/fetch_options.h"

namespace zanbo {

std::chrono::steady_clock::duration retryPassWait(long long pass,
                                                  std::chrono::steady_clock::duration siteHold) {
    constexpr std::chrono::seconds kFirst{2};
    const std::chrono::steady_clock::duration doubled =
        pass >= 6 ? std::chrono::steady_clock::duration(kLongestHold)
                  : std::min<std::chrono::steady_clock::duration>(
                        kFirst * (1LL << (std::max(pass, 1LL) - 1)), kLongestHold);
    return std::max(doubled, siteHold);
}

}  // namespace zanbo
