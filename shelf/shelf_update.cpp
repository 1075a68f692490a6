/*
 * Runs a shelf update one book at a time. For each book, a BookUpdate reads the index through the
 * fetch session and applies it to the store. It then fetches the wanted chapters in passes, with
 * one request queued behind the current one, and finally tallies the store's state and rewrites
 * the book file when needed. One SitePushback is shared by every book of a run, so refusals on one
 * book stop requests for the other books of that site. The free functions find a book's conversion
 * and file path and write the file, either chapter by chapter from the store or, for EPUB, from
 * the whole book.
 */
#include "shelf/shelf_update.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "text/gbk.h"
#include "workflow/book_file.h"
#include "workflow/book_file_writing.h"
#include "workflow/book_index.h"
#include "workflow/chapter_page.h"
#include "workflow/retry_passes.h"

namespace zanbo {
namespace {

// Holds references to the caller's objects, including the book, so it must not outlive the
// updateShelfBooks call that builds it.
class BookUpdate {
public:
    // The index address is converted to GBK once because each chapter's link is appended to it.
    // The result is filled in up front so that even an early return still names the book.
    BookUpdate(ShelfStore& store, const ShelfBook& book, FetchSession& fetcher, FetchWaiter& waiter,
               const ShelfUpdateOptions& options, const ShelfUpdateHooks& hooks,
               SitePushback& pushback)
        : store_(store),
          book_(book),
          fetcher_(fetcher),
          waiter_(waiter),
          options_(options),
          hooks_(hooks),
          pushback_(pushback),
          bookUrl_(utf8ToGbk(book.url)) {
        result_.bookId = book.id;
        result_.url = book.url;
        result_.title = book.title;
    }

    // A stop before the book returns without touching the store or tallying. A skip or an
    // unreadable index still goes through finish, so the counts and the file come from what the
    // store already holds. checkOnly reads the index but fetches no chapter.
    BookUpdateResult run() {
        if (stopped()) {
            result_.index = BookUpdateResult::Index::Stopped;
            return std::move(result_);
        }
        if (!mayFetch()) {
            result_.index = BookUpdateResult::Index::Skipped;
            return finish();
        }
        if (!readIndex()) return finish();
        if (!options_.checkOnly) fetchChapters();
        return finish();
    }

private:
    // An empty hook means never stopped; an empty mayFetch hook below means always allowed.
    bool stopped() const { return hooks_.stopped && hooks_.stopped(); }
    // siteStopped is set only for the shared pushback, not when the caller's hook says no.
    bool mayFetch() {
        if (pushback_.stopped(book_.url)) {
            result_.siteStopped = true;
            return false;
        }
        return !hooks_.mayFetch || hooks_.mayFetch(book_);
    }

    bool readIndex() {
        const FetchedPage page = fetcher_.fetchPage(bookUrl_, waiter_);
        const BookIndex index = parseBookIndex(page.text);
        // A failed or empty index says nothing of the book: what the shelf holds stays as it is.
        if (page.outcome.kind != FetchOutcome::Kind::Done || index.chapterTitles.empty() ||
            index.chapterLinks.empty()) {
            result_.index = BookUpdateResult::Index::Unreadable;
            return false;
        }
        // The index's title goes into the result here, but finish prefers the stored title when
        // there is one.
        const IndexChange change = store_.applyIndex(book_.id, index, shelfNow());
        result_.title = index.title;
        result_.newChapters = change.newChapters;
        result_.droppedFromIndex = change.droppedFromIndex;
        return true;
    }

    // The chapter address is the GBK index address with the link appended; after names the pending
    // fetch this one follows, or null for none.
    PendingFetch startFetch(const ShelfChapter& chapter, const PendingFetch* after) {
        return fetcher_.startFetch(bookUrl_ + chapter.link, after,
                                   chapterFetchOptions(options_.refresh));
    }

    // One pass, one request at a time: each chapter's page downloads while the one before is
    // stored. The failed fetches' chapters, for the next pass.
    std::vector<std::size_t> fetchPass(const std::vector<ShelfChapter>& chapters,
                                       const std::vector<std::size_t>& wanted) {
        std::vector<std::size_t> failed;
        std::optional<PendingFetch> queued;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            // Checked before each chapter. Chapters a break leaves unreached are not added to
            // failed, so later passes do not retry them.
            if (stopped() || !mayFetch()) break;
            const ShelfChapter& chapter = chapters[wanted[k]];
            // With wanted {2,5,7}: k=0 starts chapter 2 fresh and queues 5 after it; k=1 takes 5
            // and queues 7; k=2 takes 7 and queues nothing. A fresh start also happens after a
            // refusal left nothing queued.
            PendingFetch fetch = queued ? std::move(*queued) : startFetch(chapter, nullptr);
            // Cleared after the move so a moved-from fetch is not taken again on the next chapter.
            queued.reset();
            // After a refusal the next request waits for this one's answer, so a site that says
            // stop is not sent one more.
            if (k + 1 < wanted.size() && !pushback_.refusing(book_.url)) {
                queued = startFetch(chapters[wanted[k + 1]], &fetch);
            }
            if (hooks_.chapterStarted) hooks_.chapterStarted(chapter.title);
            const FetchedPage fetched = fetch.wait(waiter_);
            const ChapterOutcome outcome = chapterOutcomeOf(fetched);
            const StoredChapter stored =
                store_.storeChapter(book_.id, chapter.link, outcome, fetched.text, shelfNow());
            // Only a chapter that had no text counts as arrived; a replaced text under refresh
            // does not add to the tally.
            if (stored == StoredChapter::TextAdded) arrivedLinks_.push_back(chapter.link);
            // Only fetch failures go to the next pass; any other outcome is not asked again in
            // this run.
            if (outcome.kind == ChapterOutcome::Kind::FetchFailed) failed.push_back(wanted[k]);
            // Noted under the UTF-8 address, the same form stopped and refusing are asked with
            // through book_.url.
            pushback_.note(gbkToUtf8(bookUrl_ + chapter.link), outcome);
            if (hooks_.chapterFinished) hooks_.chapterFinished(book_, outcome);
        }
        return failed;
    }

    void fetchChapters() {
        // Read once, after applyIndex; the indices in wanted point into this vector through every
        // pass.
        const std::vector<ShelfChapter> chapters = store_.chapters(book_.id);
        std::vector<std::size_t> wanted;
        for (std::size_t k = 0; k < chapters.size(); ++k) {
            // A chapter the site stopped listing is not asked for: the site has let it go.
            if (!chapters[k].listed) continue;
            // Without refresh, listed chapters in states HasText, Failed, NotFetched give wanted
            // {1,2}.
            if (options_.refresh || chapters[k].state != ChapterState::HasText) wanted.push_back(k);
        }
        // Pass 0 plus options_.retries more: with the default 2, at most three passes, ending
        // early once nothing failed.
        for (int pass = 0; pass <= options_.retries && !wanted.empty(); ++pass) {
            // No wait for a pass that would ask a stopped site nothing.
            if (pass > 0 && pushback_.stopped(book_.url)) {
                result_.siteStopped = true;
                break;
            }
            // The wait grows with the pass and takes the session's remaining site hold into
            // account; the hook returning false ends the retries.
            if (pass > 0 && hooks_.pauseBeforeRetry &&
                !hooks_.pauseBeforeRetry(pass, retryPassWait(pass, fetcher_.siteHoldLeft()))) {
                break;
            }
            if (hooks_.chaptersStarting) {
                hooks_.chaptersStarting(book_, static_cast<int>(wanted.size()));
            }
            // Each pass keeps only the chapters whose fetch failed.
            wanted = fetchPass(chapters, wanted);
            if (hooks_.chaptersEnded) hooks_.chaptersEnded();
            if (stopped()) break;
        }
    }

    // The tallies are recounted from the store, so they include chapters from earlier runs, not
    // just this one's fetches.
    BookUpdateResult finish() {
        const std::optional<ShelfBook> now = store_.book(book_.id);
        // A book no longer on the shelf returns with no tallies and no file.
        if (!now) return std::move(result_);
        const std::vector<ShelfChapter> chapters = store_.chapters(book_.id);
        result_.total = static_cast<int>(chapters.size());
        std::unordered_set<Text> arrived(arrivedLinks_.begin(), arrivedLinks_.end());
        for (const ShelfChapter& chapter : chapters) {
            if (chapter.state != ChapterState::HasText) ++result_.withoutText;
            if (chapter.listed && chapter.state == ChapterState::NotFetched) ++result_.notFetched;
            // Titles are collected in book order, not arrival order, because the loop walks the
            // stored chapters.
            if (arrived.contains(chapter.link)) result_.arrived.push_back(chapter.title);
        }
        result_.added = static_cast<int>(result_.arrived.size());
        // This also marks a book that was never asked, such as a skipped one, when its site
        // stopped earlier in the run and it still lacks text.
        if (pushback_.stopped(book_.url) && result_.withoutText > 0) result_.siteStopped = true;
        // This covers Skipped and Unreadable results, whose title was never taken from an index.
        if (!now->title.empty()) result_.title = now->title;
        result_.file = shelfBookFile(*now, options_.conversions);
        // An unreadable or skipped index leaves the book's checked time and last-added count as
        // they were.
        if (result_.index == BookUpdateResult::Index::Read && !options_.checkOnly) {
            store_.noteUpdated(book_.id, shelfNow(), result_.added);
        }
        // A book never read has no title to name its file by.
        if (options_.checkOnly || now->title.empty() || result_.total == 0) {
            return std::move(result_);
        }
        std::error_code error;
        // With the error_code form, a filesystem error reads as a missing file and leads to a
        // rewrite instead of a throw.
        if (now->fileCurrent && std::filesystem::exists(result_.file, error)) {
            return std::move(result_);
        }
        // The path is worked out again inside, from the same book and conversions.
        const BookFileWrite write = writeShelfBookFile(store_, *now, options_.conversions);
        result_.unwritableCharacters = write.unwritableCharacters;
        if (write.written) {
            store_.noteFileWritten(book_.id);
            result_.written = true;
        } else {
            result_.fileFailed = true;
        }
        return std::move(result_);
    }

    ShelfStore& store_;
    const ShelfBook& book_;
    FetchSession& fetcher_;
    FetchWaiter& waiter_;
    const ShelfUpdateOptions& options_;
    const ShelfUpdateHooks& hooks_;
    SitePushback& pushback_;
    const Text bookUrl_;
    TextList arrivedLinks_;
    BookUpdateResult result_;
};

}  // namespace

// One pushback per run; results come back in the order of books, and bookDone sees each as it
// finishes.
std::vector<BookUpdateResult> updateShelfBooks(ShelfStore& store,
                                               const std::vector<ShelfBook>& books,
                                               FetchSession& fetcher, FetchWaiter& waiter,
                                               const ShelfUpdateOptions& options,
                                               const ShelfUpdateHooks& hooks) {
    std::vector<BookUpdateResult> results;
    results.reserve(books.size());
    SitePushback pushback;
    for (const ShelfBook& book : books) {
        results.push_back(BookUpdate(store, book, fetcher, waiter, options, hooks, pushback).run());
        if (hooks.bookDone) hooks.bookDone(results.back());
    }
    return results;
}

// The linear search keeps sites in the order they first appear; a new entry starts at zero books
// and is counted at once.
std::vector<StoppedSite> stoppedSites(const std::vector<BookUpdateResult>& results) {
    std::vector<StoppedSite> sites;
    for (const BookUpdateResult& result : results) {
        if (!result.siteStopped) continue;
        const std::string site = siteOfAddress(result.url);
        auto known = std::find_if(sites.begin(), sites.end(), [&site](const StoppedSite& stopped) {
            return stopped.site == site;
        });
        if (known == sites.end()) known = sites.insert(sites.end(), {.site = site});
        ++known->booksLeft;
    }
    return sites;
}

// Null both when no conversion is named and when the named one is not opened; callers tell these
// apart by the name, as shelfBookFile does.
std::shared_ptr<const ChineseConversion> shelfBookConversion(const ShelfBook& book,
                                                             const ShelfConversions& conversions) {
    if (book.file.conversion.empty()) return nullptr;
    const auto found = conversions.find(book.file.conversion);
    return found == conversions.end() ? nullptr : found->second;
}

BookFileWrite writeShelfBookFile(ShelfStore& store, const ShelfBook& book,
                                 const ShelfConversions& conversions) {
    // An empty path returns a default BookFileWrite without touching the disk.
    const std::filesystem::path file = shelfBookFile(book, conversions);
    if (file.empty()) return {};
    std::shared_ptr<const ChineseConversion> conversion = shelfBookConversion(book, conversions);
    const BookFileSetting setting{.format = book.file.format, .conversion = conversion};
    // Text formats stream: each stored chapter is handed to add, and add returning false stops
    // forEachChapter.
    if (book.file.format != BookFileFormat::Epub) {
        const ChapterVisit visit = [&store, &book](const auto& add) {
            return store.forEachChapter(
                book.id, [&add](const Text& title, const Text& text) { return add(title, text); });
        };
        return writeTextBookFile(file, visit, setting, false);
    }
    // Chapters and texts come from two separate reads; the loop stops at the shorter of the two.
    const std::vector<ShelfChapter> chapters = store.chapters(book.id);
    const TextList texts = store.chapterTexts(book.id);
    const Text gbkUrl = utf8ToGbk(book.url);
    BookFileContents contents{.title = book.title, .author = book.author, .bookUrl = gbkUrl};
    // An EPUB of a shelved book is dated by the day the book joined the shelf.
    if (book.added > 0) contents.firstWritten = std::chrono::system_clock::from_time_t(book.added);
    contents.chapters.reserve(chapters.size());
    for (std::size_t k = 0; k < chapters.size() && k < texts.size(); ++k) {
        contents.chapters.push_back({.title = chapters[k].title, .text = texts[k]});
    }
    return writeBookFile(file, contents, setting, std::chrono::system_clock::now());
}

std::filesystem::path shelfBookFile(const ShelfBook& book, const ShelfConversions& conversions) {
    if (book.title.empty()) return {};
    std::shared_ptr<const ChineseConversion> conversion = shelfBookConversion(book, conversions);
    // A book naming a conversion that was not opened gets no path, and so no file.
    if (!book.file.conversion.empty() && !conversion) return {};
    return book.file.directory /
           bookFileName(book.title, BookFileSetting{.format = book.file.format,
                                                    .conversion = std::move(conversion)});
}

// Whole seconds, with any fraction of a second dropped.
ShelfTime shelfNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace zanbo
