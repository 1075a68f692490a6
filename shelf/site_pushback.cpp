/*
 * Counts, for each site, how many chapters in a row ended in a refusal, and stops the site once
 * that count reaches kRefusalsInARow. isSiteRefusal sorts a chapter outcome. siteOfAddress turns
 * an address into the key that both the counter map and the stopped list use. note is the only
 * method that changes either of them; stopped and refusing only read them. Any outcome that is not
 * a refusal sets the site's counter back to zero. Once a site is in the stopped list, later calls
 * to note pass over it.
 */
#include "shelf/site_pushback.h"

#include <algorithm>

#include "fetch/address_parts.h"
#include "text/ascii.h"

namespace zanbo {

// Only these outcomes count as a refusal: a page without chapter text, a failed connection, or an
// HTTP 429 or 503. Every other HTTP status and every other fetch failure does not count.
bool isSiteRefusal(const ChapterOutcome& outcome) {
    switch (outcome.kind) {
        case ChapterOutcome::Kind::NoChapterText:
            return true;
        case ChapterOutcome::Kind::FetchFailed:
            if (outcome.fetch.kind == FetchOutcome::Kind::CouldNotConnect) return true;
            return outcome.fetch.kind == FetchOutcome::Kind::HttpStatus &&
                   (outcome.fetch.httpStatus == 429 || outcome.fetch.httpStatus == 503);
        case ChapterOutcome::Kind::HasText:
        case ChapterOutcome::Kind::Placeholder:
            return false;
    }
    // Reached only for a kind value outside the listed enumerators, which is treated as no
    // refusal.
    return false;
}

std::string siteOfAddress(const std::string& address) {
    const std::string host = hostOf(address);
    // An address with no host that hostOf can find is keyed by the whole address, unchanged and
    // not lowered, so it is counted apart from every host.
    return host.empty() ? address : lowered(host);
}

bool SitePushback::note(const std::string& address, const ChapterOutcome& outcome) {
    const std::string site = siteOfAddress(address);
    // A stopped site returns here before its counter is touched, so note gives true at most once
    // per site.
    if (std::find(stopped_.begin(), stopped_.end(), site) != stopped_.end()) return false;
    // operator[] makes a zero counter the first time a site is seen, so a site whose first outcome
    // is a success still gets an entry.
    int& refusals = refusalsInARow_[site];
    if (!isSiteRefusal(outcome)) {
        refusals = 0;
        return false;
    }
    // With kRefusalsInARow at 3, the first and second refusals in a row return false. The third
    // raises the count to 3, adds the site to the stopped list and returns true.
    if (++refusals < kRefusalsInARow) return false;
    stopped_.push_back(site);
    return true;
}

bool SitePushback::stopped(const std::string& address) const {
    return std::find(stopped_.begin(), stopped_.end(), siteOfAddress(address)) != stopped_.end();
}

bool SitePushback::refusing(const std::string& address) const {
    const auto row = refusalsInARow_.find(siteOfAddress(address));
    // A site never noted, or whose last noted outcome was not a refusal, reads as not refusing. A
    // stopped site keeps its last count, so it still reads as refusing.
    return row != refusalsInARow_.end() && row->second > 0;
}

std::string sitePushbackMessage(const std::string& site, std::size_t booksLeft) {
    return "站点 " + site + " 要求暂停，其余 " + std::to_string(booksLeft) + " 本书留待下次更新";
}

}  // namespace zanbo
