/*
 * Keeps the shelf in SQLite, with one books row per book URL and one chapters row per book and
 * link; chapter texts are stored as zstd frames through compression_. The constructor creates or
 * checks the schema before any other call. applyIndex places chapters by the merged order of held
 * and listed links, storeChapter fills in their texts, and the chapter readers return them in
 * position order. A stored change to text, order or titles sets changed and clears file_current
 * through markChanged, and noteFileWritten sets file_current again.
 */
#include "shelf/shelf_store.h"

#include <chrono>
#include <unordered_map>

#include "shelf/chapter_order.h"
#include "workflow/chapter_placeholder.h"
#include "workflow/user_messages.h"

namespace zanbo {
namespace {

// Raised with every change to the tables; an older program refuses a newer store rather than
// misread it.
constexpr std::int64_t kSchemaVersion = 1;

// Another run may be writing a chapter; that takes milliseconds.
constexpr std::chrono::milliseconds kBusyTimeout{10'000};

// chapters.position is the 0-based place that applyIndex gives; listed says whether the last index
// still named the link; text stays NULL unless a frame was stored. UNIQUE(book, link) is what lets
// each chapter be found by its link.
constexpr char kSchema[] = R"(
CREATE TABLE books(
    id INTEGER PRIMARY KEY,
    url TEXT NOT NULL UNIQUE,
    title BLOB NOT NULL DEFAULT x'',
    author BLOB NOT NULL DEFAULT x'',
    directory BLOB NOT NULL,
    format INTEGER NOT NULL,
    conversion TEXT NOT NULL DEFAULT '',
    added INTEGER NOT NULL,
    checked INTEGER NOT NULL DEFAULT 0,
    changed INTEGER NOT NULL DEFAULT 0,
    listed INTEGER NOT NULL DEFAULT 0,
    last_added INTEGER NOT NULL DEFAULT 0,
    file_current INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE chapters(
    id INTEGER PRIMARY KEY,
    book INTEGER NOT NULL REFERENCES books(id) ON DELETE CASCADE,
    link BLOB NOT NULL,
    title BLOB NOT NULL,
    position INTEGER NOT NULL,
    listed INTEGER NOT NULL DEFAULT 1,
    state INTEGER NOT NULL DEFAULT 0,
    reason BLOB NOT NULL DEFAULT x'',
    text BLOB,
    fetched INTEGER NOT NULL DEFAULT 0,
    UNIQUE(book, link)
);
CREATE INDEX chapters_in_order ON chapters(book, position);
)";

// Ends in a space so that callers can append a WHERE or ORDER BY clause. Its last column counts
// the book's chapters in state 1 and is read into held. The column order must match bookOfRow.
constexpr char kBookColumns[] =
    "SELECT id, url, title, author, directory, format, added, checked, changed, listed, "
    "last_added, file_current, conversion, (SELECT count(*) FROM chapters c WHERE c.book = b.id "
    "AND "
    "c.state = 1) FROM books b ";

// Reads columns by the positions kBookColumns gives them, so conversion is at 12 although the
// table declares it earlier; number is left for the caller to set.
ShelfBook bookOfRow(const SqliteStatement& row) {
    ShelfBook book;
    book.id = row.integer(0);
    book.url = row.text(1);
    book.title = row.text(2);
    book.author = row.text(3);
    book.file.directory = row.text(4);
    book.file.format = static_cast<BookFileFormat>(row.integer(5));
    book.added = row.integer(6);
    book.checked = row.integer(7);
    book.changed = row.integer(8);
    book.listed = static_cast<int>(row.integer(9));
    book.lastAdded = static_cast<int>(row.integer(10));
    book.fileCurrent = row.integer(11) != 0;
    book.file.conversion = row.text(12);
    book.held = static_cast<int>(row.integer(13));
    return book;
}

// Maps an outcome to the state stored for it: a failed refresh counts as text, and every kind not
// named here becomes Failed.
ChapterState stateOf(const ChapterOutcome& outcome) {
    switch (outcome.kind) {
        case ChapterOutcome::Kind::HasText:
        case ChapterOutcome::Kind::RefreshFailed:
            return ChapterState::HasText;
        case ChapterOutcome::Kind::Placeholder:
            return ChapterState::Placeholder;
        default:
            return ChapterState::Failed;
    }
}

}  // namespace

// The busy timeout is set before anything else, so a run that meets another run's lock waits
// instead of failing.
ShelfStore::ShelfStore(const std::filesystem::path& file) : database_(file) {
    database_.setBusyTimeout(kBusyTimeout);
    // A damaged file fails here already: it has no header SQLite knows.
    database_.execute(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
        "PRAGMA foreign_keys=ON;");
    // A user_version of 0 means no schema exists yet. A version higher than this program knows
    // throws SQLITE_MISMATCH, which openShelf turns into NewerRelease without touching the file.
    const std::int64_t version = database_.queryInteger("PRAGMA user_version");
    if (version > kSchemaVersion) throw SqliteError{SQLITE_MISMATCH};
    if (version == 0) {
        SqliteTransaction transaction(database_);
        // A file that is no empty store but was never ours is not taken over.
        if (database_.queryInteger("SELECT count(*) FROM sqlite_schema") != 0) {
            // openShelf maps SQLITE_NOTADB to no problem, so a file like this is moved aside and a
            // new shelf is begun.
            throw SqliteError{SQLITE_NOTADB};
        }
        database_.execute(kSchema);
        database_.execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        transaction.commit();
    }
    // Reads every table once, so a damaged one is found before anything is changed.
    database_.queryInteger("SELECT count(*) FROM books");
}

// Returns the existing id untouched when the URL is already held with the same directory, format
// and conversion. Different settings are written over the old ones and file_current is cleared, so
// the book's file gets written anew.
std::int64_t ShelfStore::addBook(const std::string& url, const ShelfFileSettings& file,
                                 ShelfTime now) {
    SqliteTransaction transaction(database_);
    const std::string directory = file.directory.string();
    std::int64_t id = 0;
    {
        KeptStatement find =
            database_.kept("SELECT id, directory, format, conversion FROM books WHERE url = ?");
        find->bind(1, url);
        if (find->step()) {
            id = find->integer(0);
            const bool sameFile = find->text(1) == directory &&
                                  find->integer(2) == static_cast<std::int64_t>(file.format) &&
                                  find->text(3) == file.conversion;
            if (sameFile) return id;
        }
    }
    if (id == 0) {
        KeptStatement insert = database_.kept(
            "INSERT INTO books(url, directory, format, conversion, added) VALUES(?, ?, ?, ?, ?)");
        insert->bind(1, url).bindBlob(2, directory);
        insert->bind(3, static_cast<std::int64_t>(file.format)).bind(4, file.conversion);
        insert->bind(5, now);
        insert->run();
        id = sqlite3_last_insert_rowid(database_.get());
    } else {
        KeptStatement update = database_.kept(
            "UPDATE books SET directory = ?, format = ?, conversion = ?, file_current = 0 "
            "WHERE id = ?");
        update->bindBlob(1, directory).bind(2, static_cast<std::int64_t>(file.format));
        update->bind(3, file.conversion).bind(4, id).run();
    }
    transaction.commit();
    return id;
}

void ShelfStore::removeBook(std::int64_t id) {
    SqliteTransaction transaction(database_);
    // The chapters are deleted first, inside the same transaction as the book, so neither row
    // outlives the other.
    database_.kept("DELETE FROM chapters WHERE book = ?")->bind(1, id).run();
    database_.kept("DELETE FROM books WHERE id = ?")->bind(1, id).run();
    transaction.commit();
}

std::vector<ShelfBook> ShelfStore::books() {
    std::vector<ShelfBook> books;
    SqliteStatement rows = database_.prepare(std::string(kBookColumns) + "ORDER BY id");
    while (rows.step()) {
        books.push_back(bookOfRow(rows));
        // number is the book's rank in id order, counting from 1; book() derives the same value by
        // counting.
        books.back().number = static_cast<int>(books.size());
    }
    return books;
}

std::optional<ShelfBook> ShelfStore::book(std::int64_t id) {
    KeptStatement row = database_.kept(std::string(kBookColumns) + "WHERE id = ?");
    row->bind(1, id);
    if (!row->step()) return std::nullopt;
    ShelfBook book = bookOfRow(*row.operator->());
    // Counting the ids up to this one gives the rank that books() assigns; for example, ids 3, 7
    // and 9 give number 2 for id 7.
    KeptStatement rank = database_.kept("SELECT count(*) FROM books WHERE id <= ?");
    rank->bind(1, id);
    book.number = rank->step() ? static_cast<int>(rank->integer(0)) : 0;
    return book;
}

std::vector<ShelfChapter> ShelfStore::chapters(std::int64_t id) {
    std::vector<ShelfChapter> chapters;
    KeptStatement rows = database_.kept(
        "SELECT link, title, state, reason, listed FROM chapters WHERE book = ? "
        "ORDER BY position");
    rows->bind(1, id);
    while (rows->step()) {
        chapters.push_back({.link = rows->text(0),
                            .title = rows->text(1),
                            .state = static_cast<ChapterState>(rows->integer(2)),
                            .reason = rows->text(3),
                            .listed = rows->integer(4) != 0});
    }
    return chapters;
}

// Gives one entry per chapter in position order, left empty for any chapter without stored text,
// so the entries line up with chapters().
TextList ShelfStore::chapterTexts(std::int64_t id) {
    TextList texts;
    KeptStatement rows =
        database_.kept("SELECT state, text FROM chapters WHERE book = ? ORDER BY position");
    rows->bind(1, id);
    while (rows->step()) {
        std::optional<std::string> text;
        if (rows->integer(0) == static_cast<int>(ChapterState::HasText) && !rows->isNull(1)) {
            text = compression_.decompress(rows->blob(1));
            // A frame that does not unpack is damage SQLite could not see.
            if (!text) throw SqliteError{SQLITE_CORRUPT};
        }
        texts.push_back(text ? std::move(*text) : Text());
    }
    return texts;
}

// Works like chapterTexts but hands over one chapter at a time, so only one decompressed text is
// held at once. Returns false as soon as each returns false, and true after the last row.
bool ShelfStore::forEachChapter(
    std::int64_t id, const std::function<bool(const Text& title, const Text& text)>& each) {
    KeptStatement rows =
        database_.kept("SELECT title, state, text FROM chapters WHERE book = ? ORDER BY position");
    rows->bind(1, id);
    const Text none;
    while (rows->step()) {
        std::optional<std::string> text;
        if (rows->integer(1) == static_cast<int>(ChapterState::HasText) && !rows->isNull(2)) {
            text = compression_.decompress(rows->blob(2));
            if (!text) throw SqliteError{SQLITE_CORRUPT};
        }
        if (!each(rows->text(0), text ? *text : none)) return false;
    }
    return true;
}

// Reads the held chapters, takes the index's distinct non-empty links, and merges both orders. It
// then inserts new links and rewrites the rows whose position, listed flag or title moved, all in
// one transaction. Chapters the index no longer lists keep their stored titles.
IndexChange ShelfStore::applyIndex(std::int64_t id, const BookIndex& index, ShelfTime now) {
    SqliteTransaction transaction(database_);
    struct Held {
        Text title;
        std::int64_t position;
        bool listed;
        ChapterState state;
    };
    std::unordered_map<Text, Held> held;
    TextList heldOrder;
    {
        KeptStatement rows = database_.kept(
            "SELECT link, title, position, listed, state FROM chapters WHERE book = ? "
            "ORDER BY position");
        rows->bind(1, id);
        while (rows->step()) {
            heldOrder.push_back(rows->text(0));
            held.emplace(heldOrder.back(),
                         Held{rows->text(1), rows->integer(2), rows->integer(3) != 0,
                              static_cast<ChapterState>(rows->integer(4))});
        }
    }
    // The title of each listed link, at its first place.
    std::unordered_map<Text, const Text*> listedTitles;
    TextList listed;
    // Links and titles pair up by index, up to the shorter list: 3 titles and 2 links yield at
    // most 2 chapters.
    for (std::size_t k = 0; k < index.chapterTitles.size() && k < index.chapterLinks.size(); ++k) {
        const Text& link = index.chapterLinks[k];
        if (link.empty()) continue;
        if (listedTitles.emplace(link, &index.chapterTitles[k]).second) listed.push_back(link);
    }

    IndexChange change;
    bool changed = false;
    const TextList order = mergedChapterOrder(heldOrder, listed);
    for (std::size_t position = 0; position < order.size(); ++position) {
        const Text& link = order[position];
        const auto title = listedTitles.find(link);
        const bool isListed = title != listedTitles.end();
        const auto found = held.find(link);
        const auto at = static_cast<std::int64_t>(position);
        // A link that is not held can only have come from listed, so title is always found here.
        if (found == held.end()) {
            KeptStatement insert = database_.kept(
                "INSERT INTO chapters(book, link, title, position) VALUES(?, ?, ?, ?)");
            insert->bind(1, id).bindBlob(2, link).bindBlob(3, *title->second).bind(4, at).run();
            ++change.newChapters;
            changed = true;
            continue;
        }
        const Held& was = found->second;
        // Counted on every call for each held chapter with text that the index leaves out, not
        // only on the call in which it disappeared.
        if (!isListed && was.state == ChapterState::HasText) ++change.droppedFromIndex;
        const Text& newTitle = isListed ? *title->second : was.title;
        // Rows already at this place with the same listed flag and title are not written.
        if (was.position == at && was.listed == isListed && was.title == newTitle) continue;
        KeptStatement update = database_.kept(
            "UPDATE chapters SET title = ?, position = ?, listed = ? WHERE book = ? AND link = ?");
        update->bindBlob(1, newTitle).bind(2, at).bind(3, std::int64_t{isListed});
        update->bind(4, id).bindBlob(5, link).run();
        // A change of the listed flag alone is written, but it does not count as a change to the
        // book.
        changed = changed || was.position != at || was.title != newTitle;
    }
    {
        KeptStatement book = database_.kept("SELECT title, author FROM books WHERE id = ?");
        book->bind(1, id);
        if (book->step()) {
            changed = changed || book->text(0) != index.title || book->text(1) != index.author;
        }
    }
    KeptStatement update = database_.kept(
        "UPDATE books SET title = ?, author = ?, listed = ?, checked = ? WHERE id = ?");
    update->bindBlob(1, index.title).bindBlob(2, index.author);
    // listed takes the number of distinct non-empty links paired with a title, and checked is set
    // whether or not anything changed.
    update->bind(3, static_cast<std::int64_t>(listed.size())).bind(4, now).bind(5, id).run();
    if (changed) markChanged(id, now);
    transaction.commit();
    return change;
}

StoredChapter ShelfStore::storeChapter(std::int64_t id, const Text& link,
                                       const ChapterOutcome& outcome, const Text& text,
                                       ShelfTime now) {
    // Text counts only when the outcome says so, the text is non-empty, and it is not a
    // placeholder chapter.
    const bool isText = outcome.hasText() && !text.empty() && !isPlaceholderChapter(text);
    // The compression runs here, before the transaction below opens.
    const std::string frame = isText ? compression_.compress(text) : std::string();
    SqliteTransaction transaction(database_);
    ChapterState state = ChapterState::NotFetched;
    bool sameText = false;
    {
        KeptStatement find =
            database_.kept("SELECT state, text FROM chapters WHERE book = ? AND link = ?");
        find->bind(1, id).bindBlob(2, link);
        // A chapter the shelf does not list (the book was removed meanwhile) is not stored.
        if (!find->step()) return StoredChapter::Unchanged;
        state = static_cast<ChapterState>(find->integer(0));
        // An unchanged text is detected by comparing the stored frame with the new one byte for
        // byte.
        sameText =
            isText && state == ChapterState::HasText && !find->isNull(1) && find->blob(1) == frame;
    }
    const bool hadText = state == ChapterState::HasText;
    // When the text is the same, or when a chapter that has text is fetched again without usable
    // text, only fetched is updated, so stored text is never replaced by a failure.
    if (sameText || (hadText && !isText)) {
        database_.kept("UPDATE chapters SET fetched = ? WHERE book = ? AND link = ?")
            ->bind(1, now)
            .bind(2, id)
            .bindBlob(3, link)
            .run();
        transaction.commit();
        return StoredChapter::Unchanged;
    }
    KeptStatement update = database_.kept(
        "UPDATE chapters SET state = ?, reason = ?, text = ?, fetched = ? "
        "WHERE book = ? AND link = ?");
    // A fetch that came through with nothing usable is no text, whatever it was called.
    ChapterOutcome noted = outcome;
    if (!isText && noted.hasText()) {
        noted.kind = isPlaceholderChapter(text) ? ChapterOutcome::Kind::Placeholder
                                                : ChapterOutcome::Kind::NoChapterText;
    }
    const Text reason = isText ? Text() : chapterOutcomeText(noted);
    // A row without text gets NULL text and the outcome's message as its reason; a row with text
    // gets an empty reason.
    update->bind(1, static_cast<std::int64_t>(isText ? ChapterState::HasText : stateOf(noted)));
    update->bindBlob(2, reason);
    if (isText) {
        update->bindBlob(3, frame);
    } else {
        update->bindNull(3);
    }
    update->bind(4, now).bind(5, id).bindBlob(6, link).run();
    // Only stored text marks the book changed; a failure or placeholder recorded over a chapter
    // with no text does not.
    if (isText) markChanged(id, now);
    transaction.commit();
    if (!isText) return StoredChapter::NoText;
    // Gives TextReplaced when the row held text before, and TextAdded otherwise.
    return hadText ? StoredChapter::TextReplaced : StoredChapter::TextAdded;
}

// Records the end of an update run, setting checked and storing the given count as last_added,
// outside any transaction.
void ShelfStore::noteUpdated(std::int64_t id, ShelfTime now, int added) {
    database_.kept("UPDATE books SET checked = ?, last_added = ? WHERE id = ?")
        ->bind(1, now)
        .bind(2, std::int64_t{added})
        .bind(3, id)
        .run();
}

void ShelfStore::noteFileWritten(std::int64_t id) {
    // file_current stays 1 until markChanged clears it, or until addBook does so with new file
    // settings.
    database_.kept("UPDATE books SET file_current = 1 WHERE id = ?")->bind(1, id).run();
}

// Called inside the transactions of applyIndex and storeChapter, so the flag changes together with
// the rows.
void ShelfStore::markChanged(std::int64_t id, ShelfTime now) {
    database_.kept("UPDATE books SET changed = ?, file_current = 0 WHERE id = ?")
        ->bind(1, now)
        .bind(2, id)
        .run();
}

}  // namespace zanbo
