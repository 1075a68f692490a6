#include "shelf/shelf_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

class ShelfFileTest : public ::testing::Test {
protected:
    fs::path file() const { return scratch.path() / "zanbo" / "shelf.sqlite"; }

    // A shelf holding one book with one chapter's text.
    void shelveOneBook() {
        ShelfOpening opening = openShelf(file());
        ASSERT_TRUE(opening.store);
        const std::int64_t id =
            opening.store->addBook("http://site/book/1/", {.directory = "/books"}, 1);
        opening.store->applyIndex(id, {.title = "T", .chapterTitles = {"c"}, .chapterLinks = {"1"}},
                                  2);
        opening.store->storeChapter(id, "1", {}, "text", 3);
    }

    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            if (entry.path().filename().string().starts_with("shelf.sqlite.damaged-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    test::TempDir scratch;
};

TEST_F(ShelfFileTest, NewShelfIsPrivate) {
    ShelfOpening opening = openShelf(file());
    ASSERT_TRUE(opening.store);
    EXPECT_TRUE(opening.movedAside.empty());
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(ShelfFileTest, DamagedFilesAreMovedAsideWhole) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a database", "this is no shelf, but a reader's note\n"},
        {"another program's database header",
         std::string("SQLite format 3\0", 16) + std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file().parent_path());
        test::writeFile(file(), c.bytes);
        const std::size_t before = asideFiles().size();
        ShelfOpening opening = openShelf(file());
        ASSERT_TRUE(opening.store);
        ASSERT_FALSE(opening.movedAside.empty());
        EXPECT_EQ(test::readFile(opening.movedAside), c.bytes);
        // Never over an earlier one.
        EXPECT_EQ(asideFiles().size(), before + 1);
        EXPECT_TRUE(opening.store->books().empty());
    }
}

TEST_F(ShelfFileTest, ForeignDatabaseIsNotTakenOver) {
    fs::create_directories(file().parent_path());
    {
        SqliteDatabase other(file());
        other.execute("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine');");
    }
    ShelfOpening opening = openShelf(file());
    ASSERT_TRUE(opening.store);
    ASSERT_FALSE(opening.movedAside.empty());
    SqliteDatabase aside(opening.movedAside);
    EXPECT_EQ(aside.queryInteger("SELECT count(*) FROM notes"), 1);
}

TEST_F(ShelfFileTest, ShelfOfALaterReleaseIsLeftAlone) {
    shelveOneBook();
    {
        SqliteDatabase database(file());
        database.execute("PRAGMA user_version=99");
    }
    ShelfOpening opening = openShelf(file());
    EXPECT_FALSE(opening.store);
    EXPECT_EQ(opening.problem, ShelfOpening::Problem::NewerRelease);
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(ShelfFileTest, ReadOnlyFolderIsNotWritableAndUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    shelveOneBook();
    fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    ShelfOpening opening = openShelf(file());
    fs::permissions(file().parent_path(), fs::perms::owner_all);
    EXPECT_FALSE(opening.store);
    EXPECT_EQ(opening.problem, ShelfOpening::Problem::NotWritable);
    ShelfOpening again = openShelf(file());
    ASSERT_TRUE(again.store);
    EXPECT_EQ(again.store->books().size(), 1u);
}

}  // namespace
}  // namespace zanbo
