// Chapter addresses come from the index page: whatever they are, a site stops exactly when it
// has refused three chapters in a row, once, and every address of a stopped site is stopped.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shelf/site_pushback.h"
#include "text/ascii.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

zanbo::ChapterOutcome outcomeOf(std::uint8_t choice) {
    using Kind = zanbo::ChapterOutcome::Kind;
    using Fetch = zanbo::FetchOutcome::Kind;
    switch (choice % 6) {
        case 0:
            return {};
        case 1:
            return {Kind::FetchFailed, {Fetch::HttpStatus, 429}};
        case 2:
            return {Kind::FetchFailed, {Fetch::HttpStatus, 503}};
        case 3:
            return {Kind::NoChapterText};
        case 4:
            return {Kind::FetchFailed, {Fetch::CouldNotConnect}};
        default:
            return {Kind::FetchFailed, {Fetch::HttpStatus, 400 + choice % 100}};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lines of addresses, each after a byte that picks how its chapter ended.
    std::vector<std::pair<std::uint8_t, std::string>> chapters;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t choice = data[at++];
        std::string address;
        while (at < size && data[at] != '\n') address += static_cast<char>(data[at++]);
        ++at;
        chapters.emplace_back(choice, address);
    }

    zanbo::SitePushback pushback;
    std::map<std::string, int> row;
    std::map<std::string, bool> stopped;
    std::vector<std::string> order;
    for (const auto& [choice, address] : chapters) {
        const std::string site = zanbo::siteOfAddress(address);
        // A host is in lower case; an address without one stands for itself.
        if (site != address) check(site == zanbo::lowered(site));
        const zanbo::ChapterOutcome outcome = outcomeOf(choice);
        const bool stops = pushback.note(address, outcome);
        bool expected = false;
        if (!stopped[site]) {
            row[site] = zanbo::isSiteRefusal(outcome) ? row[site] + 1 : 0;
            expected = row[site] == zanbo::SitePushback::kRefusalsInARow;
            if (expected) {
                stopped[site] = true;
                order.push_back(site);
            }
        }
        check(stops == expected);
        check(pushback.stopped(address) == stopped[site]);
    }
    check(pushback.stoppedSites() == order);
    return 0;
}
