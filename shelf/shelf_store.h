#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shelf/chapter_compression.h"
#include "sqlite/sqlite_database.h"
#include "text/text.h"
#include "workflow/book_file_setting.h"
#include "workflow/book_index.h"
#include "workflow/chapter_outcome.h"

namespace zanbo {

// Seconds since the epoch; 0 for never.
using ShelfTime = std::int64_t;

// Where and how a book's file is written.
struct ShelfFileSettings {
    // Absolute.
    std::filesystem::path directory;
    BookFileFormat format = BookFileFormat::GbkText;
    // The Simplified/Traditional conversion's name, empty for none. Only the name is kept: the
    // chapters stay as the site sent them, so the file can be written again under another.
    std::string conversion;
};

// A book on the shelf, as list shows it.
struct ShelfBook {
    std::int64_t id = 0;
    // Its place in shelf order, from 1: what the reader names it by.
    int number = 0;
    // The index page's address, UTF-8, as it was added.
    std::string url;
    Text title;
    Text author;
    ShelfFileSettings file;
    ShelfTime added = 0;
    ShelfTime checked = 0;
    ShelfTime changed = 0;
    // Chapters the site listed at the last check, and chapters held with text.
    int listed = 0;
    int held = 0;
    // Chapters that got their text in the last update.
    int lastAdded = 0;
    // The book file holds what the shelf holds; false after any change until it is written.
    bool fileCurrent = false;
};

enum class ChapterState : int { NotFetched = 0, HasText = 1, Placeholder = 2, Failed = 3 };

// A chapter without its text.
struct ShelfChapter {
    Text link;
    Text title;
    ChapterState state = ChapterState::NotFetched;
    // Why it has no text; empty when it has.
    Text reason;
    // Still in the site's list at the last check.
    bool listed = true;
};

// What a new index did to a book's chapters.
struct IndexChange {
    // Chapters listed for the first time.
    int newChapters = 0;
    // Chapters held that the site no longer lists: they stay, at their place.
    int droppedFromIndex = 0;
};

// What storing one chapter's fetch did.
enum class StoredChapter {
    // It had no text and has one now.
    TextAdded,
    // Its held text was replaced by a different one.
    TextReplaced,
    // Nothing the book file shows changed: the same text, or a failure beside a held text.
    Unchanged,
    // Still without text: the failure or placeholder is noted.
    NoText,
};

// The reader's books and their chapters in one SQLite file. Every change is a transaction of
// its own, so a kill leaves the shelf as it was before the change or after it. Failures throw
// SqliteError.
class ShelfStore {
public:
    // Opens, or creates, the store in file; SQLITE_NOTADB or SQLITE_CORRUPT for a damaged file,
    // and SQLITE_MISMATCH for a store that a later release of the program has changed.
    explicit ShelfStore(const std::filesystem::path& file);

    // Puts the book on the shelf, or for a book already there takes the new settings; its id.
    std::int64_t addBook(const std::string& url, const ShelfFileSettings& file, ShelfTime now);
    void removeBook(std::int64_t id);
    // In shelf order, numbered.
    std::vector<ShelfBook> books();
    std::optional<ShelfBook> book(std::int64_t id);

    // The book's chapters in their order.
    std::vector<ShelfChapter> chapters(std::int64_t id);
    // Their texts in the same order, empty for a chapter without text.
    TextList chapterTexts(std::int64_t id);
    // Each chapter's title and text in order, one at a time, so a long book is never held whole;
    // stops early, returning false, once each returns false.
    bool forEachChapter(std::int64_t id,
                        const std::function<bool(const Text& title, const Text& text)>& each);

    // Takes a freshly read index: title, author and chapter titles as the site gives them now,
    // chapters in the site's order, new ones without text, dropped ones kept at their place.
    // A chapter without a link is left out: it cannot be fetched.
    IndexChange applyIndex(std::int64_t id, const BookIndex& index, ShelfTime now);
    // The outcome of one chapter's fetch and its text. A held text is replaced only by a text
    // that is non-empty and no placeholder.
    StoredChapter storeChapter(std::int64_t id, const Text& link, const ChapterOutcome& outcome,
                               const Text& text, ShelfTime now);
    // The end of a book's update: when it was checked and how many chapters it gained.
    void noteUpdated(std::int64_t id, ShelfTime now, int added);
    void noteFileWritten(std::int64_t id);

private:
    void markChanged(std::int64_t id, ShelfTime now);

    SqliteDatabase database_;
    ChapterCompression compression_;
};

}  // namespace zanbo
