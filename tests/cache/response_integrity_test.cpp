// Stored responses damaged on disk: never served, removed, and fetched again.
#include <gtest/gtest.h>

#include <string>

#include "cache/response_cache.h"
#include "fetch/page_fetch.h"
#include "support/cache_file.h"
#include "support/cache_folder_test.h"
#include "support/outcome_printing.h"
#include "support/scoped_environment.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

// A 200 response whose max-age is one day, so a fetch can be answered from the cache without
// asking the site.
CachedResponse response(std::string body) {
    CachedResponse stored;
    stored.status = 200;
    stored.headers.set("Content-Type", "text/html");
    stored.headers.set("Cache-Control", "max-age=86400");
    stored.body = std::move(body);
    return stored;
}

// What a stray write does to the file: bytes changed inside a value, the rest untouched.
void changeStoredByte(const std::filesystem::path& file, const std::string& column, int offset) {
    // Builds an UPDATE that keeps bytes 1 to offset, puts 'X' in place of byte offset+1 and keeps
    // everything from offset+2. For example, offset 3 on "<div>chapter text</div>" replaces the
    // fourth byte 'v'. With no WHERE clause, every row is changed.
    EXPECT_TRUE(test::changeCacheFile(file, "UPDATE responses SET " + column + " = CAST(substr(" +
                                                column + ", 1, " + std::to_string(offset) +
                                                ") || 'X' || substr(" + column + ", " +
                                                std::to_string(offset + 2) + ") AS BLOB)"));
}

// Counts the rows in the responses table straight from the file.
std::int64_t storedRows(const std::filesystem::path& file) {
    return test::queryCacheFile(file, "SELECT count(*) FROM responses");
}

class ResponseIntegrityTest : public test::CacheFolderTest {};

TEST_F(ResponseIntegrityTest, ChangedByteIsAMissAndTheEntryGoes) {
    // The test runs once with the body damaged and once with the headers damaged.
    for (const char* column : {"body", "headers"}) {
        SCOPED_TRACE(column);
        {
            ResponseCache cache(folder(), 1 << 20);
            cache.store("http://h/a", "", response("<div>chapter text</div>"));
            cache.store("http://h/b", "", response("<div>other chapter</div>"));
        }
        // Both stored rows are damaged, because the update applies to every row.
        changeStoredByte(file(), column, 3);
        ResponseCache cache(folder(), 1 << 20);
        EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
        EXPECT_EQ(storedRows(file()), 1) << "only what was read is known to be damaged";
        // This lookup finds the damage in the second row too and removes it, so the table ends
        // empty.
        EXPECT_EQ(cache.lookup("http://h/b", ""), std::nullopt);
        EXPECT_EQ(storedRows(file()), 0);
    }
}

TEST_F(ResponseIntegrityTest, UndamagedNeighbourStillServed) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("<div>chapter text</div>"));
    cache.store("http://h/b", "", response("<div>other chapter</div>"));
    // Only the body of h/a changes, to a string of the same length with one letter in a different
    // case.
    ASSERT_TRUE(test::changeCacheFile(file(),
                                      "UPDATE responses SET body = CAST('<div>chapter tExt</div>' "
                                      "AS BLOB) WHERE url = 'http://h/a'"));
    // The cache was already open when the change was made, and it still finds the damage on
    // lookup.
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
    EXPECT_EQ(storedRows(file()), 1);
    ASSERT_TRUE(cache.lookup("http://h/b", ""));
    EXPECT_EQ(cache.lookup("http://h/b", "")->body, "<div>other chapter</div>");
}

TEST_F(ResponseIntegrityTest, EmptyBodyIsNoDamage) {
    ResponseCache cache(folder(), 1 << 20);
    // An empty body still checks out, and its row stays.
    cache.store("http://h/a", "", response(""));
    ASSERT_TRUE(cache.lookup("http://h/a", ""));
    EXPECT_EQ(storedRows(file()), 1);
}

TEST_F(ResponseIntegrityTest, RefreshDoesNotVouchForADamagedBody) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("<div>chapter text</div>"));
    changeStoredByte(file(), "body", 5);
    // The refresh checks the stored body before taking the new headers. The damaged body fails
    // that check, so the entry is removed instead.
    cache.refresh("http://h/a", response("").headers, {});
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
    EXPECT_EQ(storedRows(file()), 0);

    cache.store("http://h/b", "", response("<div>other</div>"));
    ResponseHeaders confirmed = response("").headers;
    confirmed.set("ETag", "\"v2\"");
    // An undamaged body accepts the refresh, and the new ETag is served.
    cache.refresh("http://h/b", confirmed, {});
    ASSERT_TRUE(cache.lookup("http://h/b", ""));
    EXPECT_EQ(cache.lookup("http://h/b", "")->headers.value("ETag"), "\"v2\"");
}

TEST_F(ResponseIntegrityTest, FileOfAFormerLayoutStartsAfresh) {
    // 1: no checksums; 2: checksums, but no kept conversions.
    for (const int version : {1, 2}) {
        SCOPED_TRACE(version);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Only version 2 gets a checksum column, holding 0 in every row.
        const std::string checksum = version == 2 ? ", checksum INTEGER NOT NULL" : "";
        const std::string checksumValue = version == 2 ? ", 0" : "";
        ASSERT_TRUE(test::changeCacheFile(
            file(),
            "CREATE TABLE responses(url TEXT PRIMARY KEY, status INTEGER NOT NULL, "
            "referer TEXT, requested INTEGER NOT NULL, received INTEGER NOT NULL, "
            "last_used INTEGER NOT NULL, size INTEGER NOT NULL, "
            "headers BLOB NOT NULL, body BLOB NOT NULL" +
                checksum +
                ");"
                "CREATE TABLE usage(id INTEGER PRIMARY KEY, bytes INTEGER NOT NULL);"
                "INSERT INTO usage VALUES (0, 5);"
                "INSERT INTO responses VALUES ('http://h/a', 200, NULL, 0, 0, 0, 5, "
                "CAST('Cache-Control: max-age=86400\r\n' AS BLOB), "
                "CAST('stale' AS BLOB)" +
                checksumValue + "), ('http://h/b', 200, NULL, 0, 0, 0, 5, CAST('' AS BLOB), " +
                "CAST('other' AS BLOB)" + checksumValue +
                ");PRAGMA user_version=" + std::to_string(version) + ";"));
        // Opening a file with such a user_version drops every row, not only the rows looked up.
        ResponseCache cache(folder(), 1 << 20);
        EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
        EXPECT_EQ(storedRows(file()), 0) << "not only what was read goes";
        cache.store("http://h/a", "", response("fresh"));
        ASSERT_TRUE(cache.lookup("http://h/a", ""));
        EXPECT_EQ(cache.lookup("http://h/a", "")->body, "fresh");
    }
}

TEST_F(ResponseIntegrityTest, DamagedPageIsFetchedAgainAndStoredAnew) {
    const test::WithoutProxies withoutProxies;
    test::TestSite site;
    site.serve("/1.html", test::Page{.headers = {{"Cache-Control", "max-age=86400"}},
                                     .body = "<div>chapter text</div>"});
    // Each call opens a new FetchSession on the same cache folder, so only the file carries over
    // from one fetch to the next.
    const auto fetch = [&] {
        FetchSession session({}, {.cacheDirectory = folder()});
        BlockingWaiter waiter;
        return session.fetchPage(site.url("/1.html"), waiter);
    };
    EXPECT_EQ(fetch().text, "<div>chapter text</div>");
    EXPECT_EQ(fetch().text, "<div>chapter text</div>");
    // The second fetch came from the cache, so the site has seen only one request.
    ASSERT_EQ(site.requestHeads().size(), 1u);

    // Changes the ninth byte of the stored body.
    changeStoredByte(file(), "body", 8);
    const FetchedPage again = fetch();
    EXPECT_EQ(again.text, "<div>chapter text</div>");
    // The damaged entry counts as a miss, so the page is fetched again and the outcome is Done
    // rather than an error.
    EXPECT_EQ(again.outcome.kind, FetchOutcome::Kind::Done);
    EXPECT_EQ(site.requestHeads().size(), 2u);
    EXPECT_EQ(fetch().text, "<div>chapter text</div>");
    EXPECT_EQ(site.requestHeads().size(), 2u) << "stored anew, undamaged";
}

}  // namespace
}  // namespace zanbo
