/*
 * Checks ShelfStore against a fresh SQLite file in a temporary directory. Each history replays
 * scripted steps (an index applied, a chapter fetched, the book added again) and compares three
 * things: the results storeChapter returned, the chapter rows with their texts, and the same rows
 * read back through a second store opened on the same file. Other tests cover when the book file
 * counts as current, the conversion setting after reopening, removing one book, and long texts.
 */
#include "shelf/shelf_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

// One event in a book's life on the shelf.
struct Step {
    // Index applies a listing, Fetch stores one chapter's outcome and text, and AddAgain adds the
    // same address again and expects the same book back.
    enum class Kind { Index, Fetch, AddAgain };
    Kind kind;
    // Index: the links the site lists, in its order; each chapter's title is "T" + link.
    std::vector<std::string> links;
    // Fetch: that chapter's fetch and the text it gave.
    std::string link;
    // The default makes a step built by fetched() a successful fetch; only failed() sets another
    // outcome.
    ChapterOutcome::Kind outcome = ChapterOutcome::Kind::HasText;
    std::string text;
};

// Fields left out of the designated initialisers keep their defaults, so an Index step has no link
// and its outcome stays HasText.
Step index(std::vector<std::string> links) {
    return {.kind = Step::Kind::Index, .links = std::move(links)};
}
Step fetched(std::string link, std::string text) {
    return {.kind = Step::Kind::Fetch, .link = std::move(link), .text = std::move(text)};
}
// The text defaults to empty; a Placeholder step passes the notice so the store sees the page text
// that the outcome came with.
Step failed(std::string link, ChapterOutcome::Kind outcome, std::string text = {}) {
    return {.kind = Step::Kind::Fetch,
            .link = std::move(link),
            .outcome = outcome,
            .text = std::move(text)};
}

// One chapter as read back from the store. Because listed defaults to true, an expected row only
// has to mark the chapters the latest index dropped.
struct ChapterSeen {
    std::string link;
    ChapterState state;
    std::string text;
    bool listed = true;

    // The defaulted comparison covers all four fields, so EXPECT_EQ on vectors of rows checks
    // order, state, text and listing together.
    bool operator==(const ChapterSeen&) const = default;
};

// Found by gtest through argument-dependent lookup so that a failing row prints readably; the
// state is printed as its integer value.
void PrintTo(const ChapterSeen& chapter, std::ostream* out) {
    *out << "{" << chapter.link << ", state " << static_cast<int>(chapter.state) << ", \""
         << chapter.text << "\"" << (chapter.listed ? "" : ", unlisted") << "}";
}

class ShelfStoreTest : public ::testing::Test {
protected:
    fs::path file() const { return scratch.path() / "shelf.sqlite"; }

    // Every index has the same GBK title and author, and chapter titles are "T" followed by the
    // link, so the links {"1", "2"} give the titles "T1" and "T2".
    BookIndex indexOf(const std::vector<std::string>& links) const {
        BookIndex index{.title = utf8ToGbk("玄黄纪"), .author = utf8ToGbk("洪荒客")};
        for (const std::string& link : links) {
            index.chapterLinks.push_back(link);
            index.chapterTitles.push_back("T" + link);
        }
        return index;
    }

    // Runs the steps in order, passing 100 for an index, 200 for a fetch and 300 for an add as the
    // last argument. Only Fetch steps add to the result, so it holds one StoredChapter per fetch,
    // in step order.
    std::vector<StoredChapter> play(ShelfStore& store, std::int64_t id,
                                    const std::vector<Step>& steps) {
        std::vector<StoredChapter> stored;
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Kind::Index:
                    store.applyIndex(id, indexOf(step.links), 100);
                    break;
                case Step::Kind::Fetch: {
                    ChapterOutcome outcome{step.outcome};
                    // Only a FetchFailed outcome carries a fetch result, here an HTTP 503; every
                    // other kind keeps the default fetch part.
                    if (step.outcome == ChapterOutcome::Kind::FetchFailed) {
                        outcome.fetch = {FetchOutcome::Kind::HttpStatus, 503};
                    }
                    // The text is converted to GBK first, because the store is handed chapter text
                    // in the site's encoding.
                    stored.push_back(
                        store.storeChapter(id, step.link, outcome, utf8ToGbk(step.text), 200));
                    break;
                }
                case Step::Kind::AddAgain:
                    // Adding an address already on the shelf has to return the existing book's id
                    // and not start a new book.
                    EXPECT_EQ(store.addBook("http://site/book/1/", settings, 300), id);
                    break;
            }
        }
        return stored;
    }

    // Pairs chapters() with chapterTexts() by position, so both must list the chapters in the same
    // order. The loop stops at the shorter list, which lets a size mismatch be reported without
    // reading past either end.
    std::vector<ChapterSeen> seen(ShelfStore& store, std::int64_t id) {
        std::vector<ChapterSeen> chapters;
        const std::vector<ShelfChapter> held = store.chapters(id);
        const TextList texts = store.chapterTexts(id);
        EXPECT_EQ(held.size(), texts.size());
        for (std::size_t k = 0; k < held.size() && k < texts.size(); ++k) {
            // Texts are converted back to UTF-8 so they compare with the readable expectations.
            chapters.push_back({held[k].link, held[k].state, gbkToUtf8(texts[k]), held[k].listed});
        }
        return chapters;
    }

    test::TempDir scratch;
    // The settings every test adds its book with unless a case passes its own.
    ShelfFileSettings settings{.directory = "/books"};
};

TEST_F(ShelfStoreTest, ChapterHistories) {
    using S = ChapterState;
    using K = ChapterOutcome::Kind;
    using R = StoredChapter;
    // The site's "not typed in yet" notice, as a converted chapter gives it.
    const std::string notice = "章节内容正在手打中，请稍后访问";
    // Each case gives its steps, the rows expected afterwards, and the storeChapter results in
    // step order. For example, after index {1,2,3,4} the chapters 1 to 3 are fetched and index
    // {1,3,4,5} is applied; 2 then stays between 1 and 3 marked unlisted, and 5 comes after 4 with
    // no text.
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<ChapterSeen> expected;
        std::vector<StoredChapter> stored;
    } cases[] = {
        {"add, update, add again",
         {index({"1", "2"}),
          fetched("1", "one"),
          fetched("2", "two"),
          {Step::Kind::AddAgain},
          index({"1", "2", "3"}),
          fetched("3", "three")},
         {{"1", S::HasText, "one"}, {"2", S::HasText, "two"}, {"3", S::HasText, "three"}},
         {R::TextAdded, R::TextAdded, R::TextAdded}},
        {"a placeholder, then the text",
         {index({"1"}), fetched("1", notice), fetched("1", "one")},
         {{"1", S::HasText, "one"}},
         {R::NoText, R::TextAdded}},
        {"a placeholder or an empty page is no text",
         {index({"1", "2", "3"}), fetched("1", notice), fetched("2", ""),
          failed("3", K::Placeholder, notice)},
         {{"1", S::Placeholder, ""}, {"2", S::Failed, ""}, {"3", S::Placeholder, ""}},
         {R::NoText, R::NoText, R::NoText}},
        {"a failure, then the text",
         {index({"1"}), failed("1", K::FetchFailed), failed("1", K::NoChapterText),
          fetched("1", "one")},
         {{"1", S::HasText, "one"}},
         {R::NoText, R::NoText, R::TextAdded}},
        {"a refresh that fails keeps the text",
         {index({"1"}), fetched("1", "one"), failed("1", K::FetchFailed), fetched("1", ""),
          fetched("1", notice), failed("1", K::Placeholder, notice), failed("1", K::NoChapterText)},
         {{"1", S::HasText, "one"}},
         {R::TextAdded, R::Unchanged, R::Unchanged, R::Unchanged, R::Unchanged, R::Unchanged}},
        {"a refresh that brings another text",
         {index({"1"}), fetched("1", "one"), fetched("1", "one"), fetched("1", "one, revised")},
         {{"1", S::HasText, "one, revised"}},
         {R::TextAdded, R::Unchanged, R::TextReplaced}},
        {"the index dropping chapters keeps them at their place",
         {index({"1", "2", "3", "4"}), fetched("1", "one"), fetched("2", "two"),
          fetched("3", "three"), index({"1", "3", "4", "5"})},
         {{"1", S::HasText, "one"},
          {"2", S::HasText, "two", false},
          {"3", S::HasText, "three"},
          {"4", S::NotFetched, ""},
          {"5", S::NotFetched, ""}},
         {R::TextAdded, R::TextAdded, R::TextAdded}},
        {"the first chapter dropped stays first",
         {index({"1", "2"}), fetched("1", "one"), index({"2", "3"})},
         {{"1", S::HasText, "one", false}, {"2", S::NotFetched, ""}, {"3", S::NotFetched, ""}},
         {R::TextAdded}},
        {"a dropped chapter listed again",
         {index({"1", "2", "3"}), fetched("2", "two"), index({"1", "3"}), index({"1", "2", "3"})},
         {{"1", S::NotFetched, ""}, {"2", S::HasText, "two"}, {"3", S::NotFetched, ""}},
         {R::TextAdded}},
        {"the site reordering its list",
         {index({"1", "2", "3"}), fetched("1", "one"), fetched("3", "three"),
          index({"3", "1", "2"})},
         {{"3", S::HasText, "three"}, {"1", S::HasText, "one"}, {"2", S::NotFetched, ""}},
         {R::TextAdded, R::TextAdded}},
        {"a link listed twice counts once",
         {index({"1", "2", "1"}), fetched("1", "one")},
         {{"1", S::HasText, "one"}, {"2", S::NotFetched, ""}},
         {R::TextAdded}},
        {"a chapter without a link is left out",
         {index({"1", "", "2"})},
         {{"1", S::NotFetched, ""}, {"2", S::NotFetched, ""}},
         {}},
    };
    // Each case starts from a removed file, a new store and a newly added book, so no case sees
    // another's chapters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        ShelfStore store(file());
        const std::int64_t id = store.addBook("http://site/book/1/", settings, 1);
        EXPECT_EQ(play(store, id, c.steps), c.stored);
        EXPECT_EQ(seen(store, id), c.expected);
        // What was stored is in the file, not in this connection's memory.
        ShelfStore reopened(file());
        EXPECT_EQ(seen(reopened, id), c.expected);
    }
}

// Writes a book file once and then walks through changes, checking after each one whether the
// store still treats that file as current.
TEST_F(ShelfStoreTest, BookFileIsCurrentOnlyUntilTheBookChanges) {
    ShelfStore store(file());
    const std::int64_t id = store.addBook("http://site/book/1/", settings, 1);
    store.applyIndex(id, indexOf({"1", "2"}), 2);
    // An empty outcome is the default HasText, so this stores "one" as the text of chapter 1.
    store.storeChapter(id, "1", {}, "one", 3);
    store.noteFileWritten(id);
    EXPECT_TRUE(store.book(id)->fileCurrent);

    // The cases run in order on the same store, and noteFileWritten follows each one, so every
    // change is judged against the state the case before it left. "the same settings" stays
    // current only because the preceding case already moved to /elsewhere and Epub.
    const struct {
        const char* name;
        std::function<void()> change;
        bool current;
    } cases[] = {
        {"the same index",
         [&] {
             store.applyIndex(id, indexOf({"1", "2"}), 4);
         },
         true},
        {"a failed fetch",
         [&] { store.storeChapter(id, "2", {ChapterOutcome::Kind::NoChapterText}, {}, 4); }, true},
        {"the same text again", [&] { store.storeChapter(id, "1", {}, "one", 4); }, true},
        {"a new chapter listed",
         [&] {
             store.applyIndex(id, indexOf({"1", "2", "3"}), 4);
         },
         false},
        {"a text arrived", [&] { store.storeChapter(id, "2", {}, "two", 4); }, false},
        {"a reordered list",
         [&] {
             // Reordered relative to {"1", "2", "3"}, the index applied two cases earlier, with
             // the same three links.
             store.applyIndex(id, indexOf({"2", "1", "3"}), 4);
         },
         false},
        {"another output folder",
         [&] { store.addBook("http://site/book/1/", {.directory = "/elsewhere"}, 4); }, false},
        {"another format",
         [&] {
             // The directory is the one set by the previous case, so only the format differs here.
             store.addBook("http://site/book/1/",
                           {.directory = "/elsewhere", .format = BookFileFormat::Epub}, 4);
         },
         false},
        {"the same settings",
         [&] {
             store.addBook("http://site/book/1/",
                           {.directory = "/elsewhere", .format = BookFileFormat::Epub}, 4);
         },
         true},
        {"a conversion",
         [&] {
             // Adds a conversion to the /elsewhere and Epub settings that are now current.
             store.addBook(
                 "http://site/book/1/",
                 {.directory = "/elsewhere", .format = BookFileFormat::Epub, .conversion = "s2tw"},
                 4);
         },
         false},
        {"the same conversion again",
         [&] {
             store.addBook(
                 "http://site/book/1/",
                 {.directory = "/elsewhere", .format = BookFileFormat::Epub, .conversion = "s2tw"},
                 4);
         },
         true},
        {"the conversion dropped",
         [&] {
             // Returns to the settings without a conversion, which the store has to see as a
             // change even though the directory and format are the same.
             store.addBook("http://site/book/1/",
                           {.directory = "/elsewhere", .format = BookFileFormat::Epub}, 4);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(store.book(id)->fileCurrent, c.current);
        // Marks the file written again, so the next case starts from a current file.
        store.noteFileWritten(id);
    }
}

TEST_F(ShelfStoreTest, ConversionSettingSurvivesReopeningAndLeavesTheChaptersAsSent) {
    // The ids are declared outside the block so that the first store closes before the file is
    // reopened.
    std::int64_t converted = 0;
    std::int64_t plain = 0;
    {
        ShelfStore store(file());
        converted =
            store.addBook("http://site/book/1/", {.directory = "/books", .conversion = "s2twp"}, 1);
        plain = store.addBook("http://site/book/2/", {.directory = "/books"}, 1);
        store.applyIndex(converted, indexOf({"1"}), 2);
        // The text is stored as simplified GBK; the checks below expect it back unchanged even
        // though the book has a conversion set.
        store.storeChapter(converted, "1", {}, utf8ToGbk("简体的正文"), 3);
    }
    ShelfStore reopened(file());
    EXPECT_EQ(reopened.book(converted)->file.conversion, "s2twp");
    EXPECT_EQ(reopened.book(plain)->file.conversion, "");
    // The converted book was added first, and books() is expected to list books in the order they
    // were added.
    EXPECT_EQ(reopened.books().front().file.conversion, "s2twp");
    EXPECT_EQ(reopened.chapterTexts(converted), TextList{utf8ToGbk("简体的正文")});
}

TEST_F(ShelfStoreTest, RemoveTakesOnlyThatBook) {
    ShelfStore store(file());
    const std::int64_t first = store.addBook("http://site/book/1/", settings, 1);
    const std::int64_t second = store.addBook("http://site/book/2/", settings, 2);
    const std::int64_t third = store.addBook("http://site/book/3/", settings, 3);
    for (const std::int64_t id : {first, second, third}) {
        store.applyIndex(id, indexOf({"1", "2"}), 4);
        store.storeChapter(id, "1", {}, "one", 5);
    }
    store.removeBook(second);
    const std::vector<ShelfBook> books = store.books();
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0].url, "http://site/book/1/");
    EXPECT_EQ(books[1].url, "http://site/book/3/");
    // Numbers close up, as list shows them.
    EXPECT_EQ(books[1].number, 2);
    EXPECT_EQ(books[1].held, 1);
    EXPECT_EQ(books[1].listed, 2);
    EXPECT_TRUE(store.chapters(second).empty());
    // Added again, it starts afresh, after the others.
    const std::int64_t again = store.addBook("http://site/book/2/", settings, 6);
    EXPECT_TRUE(store.chapters(again).empty());
    EXPECT_EQ(store.books().back().id, again);
}

TEST_F(ShelfStoreTest, LongTextsComeBackWhole) {
    ShelfStore store(file());
    const std::int64_t id = store.addBook("http://site/book/1/", settings, 1);
    store.applyIndex(id, indexOf({"1"}), 2);
    // Builds 2000 GBK lines, each with its own counter and a CRLF ending, so that a truncated text
    // or a changed line ending breaks the equality.
    Text text;
    for (int k = 0; k < 2000; ++k)
        text += utf8ToGbk("　　天地玄黄，宇宙洪荒。") + std::to_string(k) + "\r\n";
    store.storeChapter(id, "1", {}, text, 3);
    EXPECT_EQ(store.chapterTexts(id).front(), text);
}

}  // namespace
}  // namespace zanbo
