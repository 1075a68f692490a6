/*
 * Builds the listed links without repeats. It then files each distinct held link that is not
 * listed under the last listed link met before it in held order, or in a leading group when no
 * listed link came before it, and splices those groups into the listed order.
 */
#include "shelf/chapter_order.h"

#include <unordered_map>
#include <unordered_set>

namespace zanbo {

TextList mergedChapterOrder(const TextList& held, const TextList& listed) {
    std::unordered_set<Text> listedLinks;
    TextList order;
    order.reserve(held.size() + listed.size());
    for (const Text& link : listed) {
        if (listedLinks.insert(link).second) order.push_back(link);
    }
    // Each chapter no longer listed goes after the nearest listed one that preceded it.
    std::unordered_map<Text, TextList> keptAfter;
    TextList keptFirst;
    const Text* anchor = nullptr;
    std::unordered_set<Text> seen;
    for (const Text& link : held) {
        if (!seen.insert(link).second) continue;
        if (listedLinks.contains(link)) {
            anchor = &link;
        } else if (anchor) {
            keptAfter[*anchor].push_back(link);
        } else {
            keptFirst.push_back(link);
        }
    }
    // Example: held a,x,b,y with listed b,c,a gives b,y,c,a,x; when nothing needs keeping, the
    // listed order is returned as it is.
    if (keptAfter.empty() && keptFirst.empty()) return order;
    TextList merged = std::move(keptFirst);
    merged.reserve(order.size() + merged.size());
    for (Text& link : order) {
        const auto kept = keptAfter.find(link);
        merged.push_back(std::move(link));
        if (kept != keptAfter.end()) {
            for (Text& dropped : kept->second) merged.push_back(std::move(dropped));
        }
    }
    return merged;
}

}  // namespace zanbo
