#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "workflow/chapter_outcome.h"

namespace zanbo {

// Whether a chapter's outcome is its site saying stop: a 429 or 503 answer, a throttle page
// (a page without the chapter's markers) or a connection that could not be made.
bool isSiteRefusal(const ChapterOutcome& outcome);

// The site an address belongs to, as the session's holds name it: its host in lower case,
// without brackets or a final dot; the whole address when it has none.
std::string siteOfAddress(const std::string& address);

// Which sites have said stop in this run. A site that refuses kRefusalsInARow chapters in a
// row, each after the hold its Retry-After asked for, would only be pushed towards a ban by more
// requests: it is asked nothing more until the next run. Any other outcome of a chapter of that
// site, a text or another failure, ends the row.
class SitePushback {
public:
    static constexpr int kRefusalsInARow = 3;

    // Notes how the fetch of the chapter at address ended. True when this chapter is the one
    // that made its site stop; the outcomes of a stopped site change nothing more.
    bool note(const std::string& address, const ChapterOutcome& outcome);

    // Whether the site of address has said stop: ask it for nothing more in this run.
    bool stopped(const std::string& address) const;

    // Whether the last chapter noted for the site of address was refused: its next request is
    // better not sent ahead of knowing how the one before ended.
    bool refusing(const std::string& address) const;

    // The sites that said stop, in the order they did.
    const std::vector<std::string>& stoppedSites() const { return stopped_; }

private:
    std::map<std::string, int> refusalsInARow_;
    std::vector<std::string> stopped_;
};

// What the update says of a stopped site, as UTF-8: the site and the number of books left for
// the next update. The site is written as given; a terminal makes it printable first, as the
// whole address stands for a site when it has no host.
std::string sitePushbackMessage(const std::string& site, std::size_t booksLeft);

}  // namespace zanbo
