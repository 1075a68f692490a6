#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "cli/desktop_notice.h"
#include "cli/interruptible_waiter.h"
#include "cli/progress_display.h"
#include "fetch/page_fetch.h"
#include "shelf/shelf_update.h"

namespace zanbo {

struct ShelfReportOutput {
    // A line per book and the summary.
    std::ostream& out;
    // Progress and problems.
    std::ostream& err;
    ProgressDisplay::Style style;
    std::function<std::size_t()> columns;
    // Only books that changed or failed are told, and no summary.
    bool quiet = false;
    bool checkOnly = false;
};

// Tells the reader how an update goes: progress while chapters arrive, then a line per book
// ("《书名》 新增 3 章，共 2013 章") and a summary.
class ShelfUpdateReport {
public:
    ShelfUpdateReport(FetchSession& fetcher, InterruptibleWaiter& waiter, ShelfReportOutput output);
    ~ShelfUpdateReport();
    ShelfUpdateReport(const ShelfUpdateReport&) = delete;
    ShelfUpdateReport& operator=(const ShelfUpdateReport&) = delete;

    const ShelfUpdateHooks& hooks() const { return hooks_; }
    void summarize(const std::vector<BookUpdateResult>& results);
    // Says of each site that said stop how many of its books are left for the next update.
    void tellStoppedSites(const std::vector<BookUpdateResult>& results);

private:
    void bookDone(const BookUpdateResult& result);

    FetchSession& fetcher_;
    InterruptibleWaiter& waiter_;
    ShelfReportOutput output_;
    ProgressDisplay progress_;
    ShelfUpdateHooks hooks_;
};

// 4 when a book file could not be written, else 3 when an index could not be read, else 1 when
// chapters have no text or a site said stop, else 0. A check, which fetches no chapter: 3 when
// an index could not be read (whether that book has news is unknown), else 10 when some book
// lists chapters never fetched, else 0.
int updateExitStatus(const std::vector<BookUpdateResult>& results, bool checkOnly);

// The books that got chapters, for the desktop notice.
std::vector<ArrivedChapters> arrivedChapters(const std::vector<BookUpdateResult>& results);

}  // namespace zanbo
