#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "fetch/page_fetch.h"
#include "shelf/shelf_conversions.h"
#include "shelf/shelf_store.h"
#include "shelf/site_pushback.h"
#include "workflow/book_file_writing.h"
#include "workflow/chapter_outcome.h"

namespace zanbo {

struct ShelfUpdateOptions {
    // Reads the indexes only and tells what is new, fetching no chapter and writing no file.
    bool checkOnly = false;
    // Asks the site again for every chapter, even those held with text.
    bool refresh = false;
    // More passes over the chapters whose fetch failed, after the first.
    int retries = 2;
    // Every conversion the books name, opened before the run; a book whose conversion is not
    // here gets no file rather than one in the wrong characters.
    ShelfConversions conversions;
};

// How one book's update went, for the reader and for whatever reports on the run.
struct BookUpdateResult {
    std::int64_t bookId = 0;
    // The index address, UTF-8, and the title as the index gave it (empty if never read).
    std::string url;
    Text title;
    enum class Index {
        Read,
        // The index could not be fetched or listed no chapter: nothing of the book changed.
        Unreadable,
        // The caller's check said not to ask its site now.
        Skipped,
        // The run was stopped before this book.
        Stopped,
    };
    Index index = Index::Read;
    // Listed for the first time by this index.
    int newChapters = 0;
    // Listed and never fetched: what an update would ask for beside the failed ones.
    int notFetched = 0;
    // Its site said stop in this run before the book was done (or begun): left for the next.
    bool siteStopped = false;
    // Chapters that got their text, and the titles of those chapters in book order.
    int added = 0;
    TextList arrived;
    // The book's chapters, and those of them still without text.
    int total = 0;
    int withoutText = 0;
    // Chapters held that the site's index no longer lists; kept in the book.
    int droppedFromIndex = 0;
    // The book file; written is false when it needed no rewrite, failed when writing it failed.
    std::filesystem::path file;
    bool written = false;
    bool fileFailed = false;
    // Characters its conversion gave that the GBK file could not hold.
    std::size_t unwritableCharacters = 0;
};

// Where the caller looks in on the update. Every member may be empty.
struct ShelfUpdateHooks {
    // Asked before a book's index and before each chapter: false leaves the rest of that book
    // unasked (a site that keeps refusing, say).
    std::function<bool(const ShelfBook&)> mayFetch;
    // Progress: a book's chapters about to be fetched, then each chapter.
    std::function<void(const ShelfBook&, int chapters)> chaptersStarting;
    std::function<void(const Text& title)> chapterStarted;
    std::function<void(const ShelfBook&, const ChapterOutcome&)> chapterFinished;
    std::function<void()> chaptersEnded;
    // Before another pass over failed chapters: waits that long, false when the run is stopped.
    std::function<bool(int pass, std::chrono::steady_clock::duration wait)> pauseBeforeRetry;
    // The run was asked to stop (Ctrl+C): no further fetch is started.
    std::function<bool()> stopped;
    // Each book as it is done.
    std::function<void(const BookUpdateResult&)> bookDone;
};

// Updates the books in the order given through the one session: for each, its index, then
// only the chapters not held with text (all of them with refresh), one request at a time, each
// text stored as it arrives; then the book file, rewritten atomically when the book changed or
// its file is missing. A site that refuses SitePushback::kRefusalsInARow chapters in a row is
// asked nothing more: its books are marked siteStopped and keep what they got.
std::vector<BookUpdateResult> updateShelfBooks(ShelfStore& store,
                                               const std::vector<ShelfBook>& books,
                                               FetchSession& fetcher, FetchWaiter& waiter,
                                               const ShelfUpdateOptions& options,
                                               const ShelfUpdateHooks& hooks = {});

// The sites that said stop in the run these results came from, each with the number of its
// books left for the next update, in the order they stopped.
struct StoppedSite {
    std::string site;
    std::size_t booksLeft = 0;
};
std::vector<StoppedSite> stoppedSites(const std::vector<BookUpdateResult>& results);

// The conversion the book names, from those opened; none for a book that names none, or
// whose conversion is not among them.
std::shared_ptr<const ChineseConversion> shelfBookConversion(const ShelfBook& book,
                                                             const ShelfConversions& conversions);

// The book file's path for the book as the shelf holds it now: named by its title as its
// conversion gives it. Empty for a book without a title, or whose conversion is not opened.
std::filesystem::path shelfBookFile(const ShelfBook& book,
                                    const ShelfConversions& conversions = {});

// Writes the book file from what the shelf holds, atomically: the GBK text a chapter at a time
// straight from the store, so a long book is never held whole; the other formats from the whole
// book, and any book through its conversion. Not written when it could not be, or when the
// book's conversion is not among those opened.
BookFileWrite writeShelfBookFile(ShelfStore& store, const ShelfBook& book,
                                 const ShelfConversions& conversions = {});

// The time now, as the shelf records it.
ShelfTime shelfNow();

}  // namespace zanbo
