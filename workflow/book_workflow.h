#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "fetch/page_fetch.h"
#include "workflow/book_file_writing.h"
#include "workflow/book_state.h"
#include "workflow/book_view.h"
#include "workflow/chapter_outcome.h"
#include "workflow/export_location.h"

namespace zanbo {

// The four user actions on the one book: each is a window event's handler and may run nested
// inside another one's page fetch.
class BookWorkflow {
public:
    using BookFileFormat = zanbo::BookFileFormat;
    // What dates a book file; the system's clock unless a test sets its own.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // exportDirectory is where the book file is written: the program's own directory.
    BookWorkflow(BookState& book, BookView& view, FetchSession& fetcher,
                 std::filesystem::path exportDirectory);

    // First activation of the window: reads title, author and chapter list off the index.
    void loadBookIndex();
    // 预载: fetches every row that has no text yet, in row order.
    void preloadChapters();
    // The list's current row changed: shows that row's text.
    void showChapterText();
    // 导出: writes the whole book as one GBK file named after its title.
    void exportBook();

    // Off unless called: a program directory that the user cannot write (an installed program)
    // then gives way to the user's download folder, and the success message names the file.
    void setExportFallback(UserFolders user);
    // The book file's format; GBK text unless set. UTF-8 text keeps the same layout and CR LF;
    // an EPUB holds the same chapters, a page each.
    void setBookFileFormat(BookFileFormat format) { bookFileSetting_.format = format; }
    // The Simplified/Traditional conversion the book file's words go through; none unless set.
    void setBookFileConversion(std::shared_ptr<const ChineseConversion> conversion) {
        bookFileSetting_.conversion = std::move(conversion);
    }
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }
    // Which chapters of the site's list (by position, from 0) loading the index puts in the
    // list; all unless set. The rest are neither fetched nor written.
    using ChapterChoice = std::function<bool(std::size_t position)>;
    void setChapterChoice(ChapterChoice choice) { chapterChoice_ = std::move(choice); }
    // How many chapters the site's list held when the index was loaded, chosen or not.
    std::size_t listedChapterCount() const { return listedChapterCount_; }
    // The book file's name for the current title and format.
    std::filesystem::path bookFileName() const;
    // The file the last Export wrote; empty when it wrote none.
    const std::filesystem::path& lastExportedFile() const { return lastExportedFile_; }
    // Characters of the last Export's converted words that its GBK file could not hold.
    std::size_t lastExportUnwritable() const { return lastExportUnwritable_; }
    // How the last fetch of that row's chapter went; HasText for a row never fetched.
    ChapterOutcome chapterOutcome(int row) const;
    // Off unless called: every chapter is asked of the site again, even one kept fresh, and
    // conditionally where the kept copy allows it.
    void setRefreshChapters(bool refresh) { refreshChapters_ = refresh; }
    // The chapters that got their text so far: over the network, or from what was kept.
    struct ChapterSources {
        int fromSite = 0;
        int fromStore = 0;
        // Of those from the store: chapters whose refresh the site failed.
        int refreshFailed = 0;
    };
    ChapterSources chapterSources() const { return chapterSources_; }

private:
    // The plain text of the chapter in that row, and how its fetch went; the empty Text when it
    // cannot be had. With nextRow,
    // that row's page starts downloading as soon as this one has arrived, while this one is
    // converted and shown; a later call for nextRow takes it.
    FetchedPage fetchChapterText(int row, std::optional<int> nextRow = std::nullopt);
    // Starts fetching the chapter page of that row, after the fetch given, if any.
    PendingFetch startChapterFetch(int row, const PendingFetch* after);

    BookState& book_;
    BookView& view_;
    FetchSession& fetcher_;
    std::filesystem::path exportDirectory_;
    std::optional<UserFolders> exportFallback_;
    bool preloadRunning_ = false;
    struct QueuedChapterFetch {
        int row;
        PendingFetch fetch;
    };
    std::optional<QueuedChapterFetch> queuedChapterFetch_;
    // Writes the book file in the chosen format; false when it could not be written.
    bool writeBookFile(const std::filesystem::path& path, int rows);

    BookFileSetting bookFileSetting_;
    WallClock wallClock_ = [] { return std::chrono::system_clock::now(); };
    std::size_t lastExportUnwritable_ = 0;
    ChapterChoice chapterChoice_;
    std::size_t listedChapterCount_ = 0;
    bool refreshChapters_ = false;
    ChapterSources chapterSources_;
    // Member k belongs to list row k, as the chapter texts do.
    std::vector<ChapterOutcome> chapterOutcomes_;
    std::filesystem::path lastExportedFile_;
};

}  // namespace zanbo
