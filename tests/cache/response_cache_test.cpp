/*
 * Exercises ResponseCache, a store of HTTP responses kept in a SQLite file inside a folder, keyed
 * by URL and capped in bytes. The tests cover reading back across instances, replacing, refreshing
 * headers and removing, matching on Vary: Referer, file permissions, least-recently-used eviction,
 * batched writes of use, damaged, unwritable or locked files, and two instances sharing one file.
 * The *Later calls queue a write and hand it back as a callable: lookups show its effect at once,
 * but the file changes only when the callable runs. A last group checks that the optional callback
 * reports an unusable cache exactly once.
 */
#include "cache/response_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "support/cache_folder_test.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

using namespace std::chrono;
using test::TempDir;
using namespace std::string_literals;

// A fixed timestamp, so stored times can be compared exactly.
const HttpTime kThen = sys_days(2026y / December / 12) + 12h;

// Builds a 200 text/html response whose ETag defaults to "\"v1\"". The request and receive times
// are one second apart, so both can be checked after a round trip.
CachedResponse response(std::string body, std::string etag = "\"v1\"") {
    CachedResponse stored;
    stored.status = 200;
    stored.headers.set("Content-Type", "text/html");
    stored.headers.set("ETag", std::move(etag));
    stored.body = std::move(body);
    stored.times = {kThen - 1s, kThen};
    return stored;
}

class ResponseCacheTest : public test::CacheFolderTest {};

TEST_F(ResponseCacheTest, StoredResponseReadsBackWhole) {
    // A 10-byte body that includes a zero byte and high bytes checks that bodies are kept byte for
    // byte.
    const std::string body("\x1F\x8B\0binary\xFF"s, 10);
    {
        ResponseCache cache(folder(), 1 << 20);
        EXPECT_EQ(cache.lookup("http://h/a", "http://h/a"), std::nullopt);
        cache.store("http://h/a", "http://h/a", response(body));
    }
    // A new instance on the same folder reads what the closed instance wrote, which shows the
    // store reached the file.
    ResponseCache nextRun(folder(), 1 << 20);
    // The response has no Vary header, so any referer matches it.
    const auto found = nextRun.lookup("http://h/a", "anything");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->body, body);
    EXPECT_EQ(found->headers, response(body).headers);
    EXPECT_EQ(found->times.requested, kThen - 1s);
    EXPECT_EQ(found->times.received, kThen);
    EXPECT_EQ(nextRun.lookup("http://h/b", "http://h/b"), std::nullopt);
}

TEST_F(ResponseCacheTest, ReplaceRefreshAndRemove) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("old"));
    // A second store for the same URL replaces the first, body and ETag alike.
    cache.store("http://h/a", "", response("new", "\"v2\""));
    EXPECT_EQ(cache.lookup("http://h/a", "")->body, "new");

    ResponseHeaders confirmed = response("").headers;
    confirmed.set("Cache-Control", "max-age=60");
    // refresh replaces the headers and times but keeps the stored body.
    cache.refresh("http://h/a", confirmed, {kThen + 1h, kThen + 1h});
    const auto refreshed = cache.lookup("http://h/a", "");
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->body, "new");
    EXPECT_EQ(refreshed->headers.value("Cache-Control"), "max-age=60");
    EXPECT_EQ(refreshed->times.received, kThen + 1h);

    cache.remove("http://h/a");
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
}

TEST_F(ResponseCacheTest, ResponseThatVariesOnTheRefererMatchesOnlyItsOwn) {
    ResponseCache cache(folder(), 1 << 20);
    CachedResponse varying = response("page");
    varying.headers.set("Vary", "Referer");
    // With Vary: Referer, a lookup matches only when its referer equals the one stored with the
    // response.
    cache.store("http://h/a", "http://h/a", varying);
    EXPECT_TRUE(cache.lookup("http://h/a", "http://h/a"));
    EXPECT_FALSE(cache.lookup("http://h/a", " http://h/other"));
}

TEST_F(ResponseCacheTest, FileIsPrivate) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("page"));
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    // The file is readable and writable by its owner only, and the folder grants nothing to group
    // or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

TEST_F(ResponseCacheTest, LeastRecentlyUsedEvictedWithinTheCap) {
    // With 20 KiB bodies and a 256 KiB cap, at most twelve bodies fit, so the 41 stores force
    // evictions.
    constexpr std::uint64_t kCap = 256 * 1024;
    ResponseCache cache(folder(), kCap);
    const std::string body(20 * 1024, 'x');
    cache.store("http://h/first", "", response(body));
    for (int i = 0; i < 40; ++i) {
        cache.store("http://h/" + std::to_string(i), "", response(body));
        // Kept in use, so it outlives everything stored after it.
        ASSERT_TRUE(cache.lookup("http://h/first", "")) << i;
        // The lookup and the touch in each round keep the first address the most recently used.
        cache.touch("http://h/first");
    }
    EXPECT_TRUE(cache.lookup("http://h/39", ""));
    // The address h/0 was stored early and never used again, so it has been evicted.
    EXPECT_FALSE(cache.lookup("http://h/0", ""));
    EXPECT_LE(std::filesystem::file_size(file()), kCap);
    // Too big for the cache at all: not kept, and nothing else lost for it.
    cache.store("http://h/huge", "", response(std::string(kCap, 'y')));
    EXPECT_FALSE(cache.lookup("http://h/huge", ""));
    EXPECT_TRUE(cache.lookup("http://h/first", ""));
}

TEST_F(ResponseCacheTest, UsesAskToBeWrittenOncePerBatch) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("page"));
    int writesAsked = 0;
    for (int use = 0; use < 200; ++use) {
        // touch returns true when a batch of uses should be written, and flushTouches writes it.
        // Three requests over 200 uses show that one write covers many uses.
        if (cache.touch("http://h/a")) {
            ++writesAsked;
            cache.flushTouches();
        }
    }
    EXPECT_EQ(writesAsked, 3);
}

TEST_F(ResponseCacheTest, DamagedFileMovedAsideAndMadeAgain) {
    std::filesystem::create_directories(folder());
    // 8192 bytes of one repeated value, which is not a SQLite file.
    const std::string garbage(8192, '\x5A');
    test::writeFile(file(), garbage);
    // Opening finds the file damaged, moves it aside under kDamagedFileName and starts a new file.
    ResponseCache cache(folder(), 1 << 20);
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
    cache.store("http://h/a", "", response("page"));
    EXPECT_EQ(cache.lookup("http://h/a", "")->body, "page");
    // The file moved aside keeps the damaged bytes unchanged.
    EXPECT_EQ(test::readFile(folder() / ResponseCache::kDamagedFileName), garbage);
}

TEST_F(ResponseCacheTest, ReadOnlyFolderIsAnEmptyCache) {
    std::filesystem::create_directories(folder());
    // The folder is left readable and searchable by its owner, but not writable.
    std::filesystem::permissions(
        folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root writes into any folder of its own; /proc stays read-only even to root.
    const std::filesystem::path readOnly =
        ::geteuid() == 0 ? std::filesystem::path("/proc/self/zanbo-cache") : folder();
    ResponseCache cache(readOnly, 1 << 20);
    cache.store("http://h/a", "", response("page"));
    // The store fails without an error, and the lookup simply misses.
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
    // Owner rights are given back, because without write permission the folder's contents could
    // not be removed afterwards.
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
}

TEST_F(ResponseCacheTest, FolderThatIsAFileIsAnEmptyCache) {
    std::filesystem::create_directories(folder().parent_path());
    // A regular file sits at the folder's path, so no cache file can be made inside it.
    test::writeFile(folder(), "not a folder");
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("page"));
    EXPECT_EQ(cache.lookup("http://h/a", ""), std::nullopt);
}

TEST_F(ResponseCacheTest, LockedByAnotherWriterSkipsWithoutWaitingLong) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("page"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // A second connection holds an exclusive transaction on the file until the rollback below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // This store meets the lock. It is skipped after a short wait instead of blocking.
    cache.store("http://h/b", "", response("other page"));
    EXPECT_EQ(cache.lookup("http://h/a", "")->body, "page") << "readers are not blocked";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The skipped store is lost: it is not retried once the lock is released.
    EXPECT_FALSE(cache.lookup("http://h/b", ""));
    cache.store("http://h/b", "", response("other page"));
    EXPECT_TRUE(cache.lookup("http://h/b", "")) << "usable again once the lock is gone";
}

TEST_F(ResponseCacheTest, TwoInstancesShareTheFile) {
    ResponseCache first(folder(), 1 << 20);
    ResponseCache second(folder(), 1 << 20);
    const auto fill = [](ResponseCache& cache, const std::string& prefix) {
        for (int i = 0; i < 50; ++i) {
            const std::string url = "http://h/" + prefix + std::to_string(i);
            cache.store(url, "", response(prefix));
            cache.lookup(url, "");
        }
    };
    // Two threads fill the same file through separate instances. Afterwards each instance looks up
    // the other's 50 addresses.
    std::thread other([&] { fill(second, "b"); });
    fill(first, "a");
    other.join();
    int found = 0;
    for (int i = 0; i < 50; ++i) {
        found += first.lookup("http://h/b" + std::to_string(i), "") ? 1 : 0;
        found += second.lookup("http://h/a" + std::to_string(i), "") ? 1 : 0;
    }
    // A write that met the other's lock for too long is skipped, never an error; most get in.
    EXPECT_GT(found, 50);
}

TEST_F(ResponseCacheTest, QueuedWritesSeenBeforeTheyAreMade) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/old", "", response("old"));
    cache.store("http://h/refreshed", "", response("body"));

    // Each call returns its write as a callable; nothing has reached the file yet.
    const auto stored = cache.storeLater("http://h/new", "", response("new"));
    const auto removed = cache.removeLater("http://h/old");
    ResponseHeaders confirmed = response("").headers;
    confirmed.set("Cache-Control", "max-age=60");
    const auto refreshed = cache.refreshLater("http://h/refreshed", confirmed, {kThen, kThen + 1h});
    const auto checkSeen = [&](ResponseCache& seen) {
        EXPECT_EQ(seen.lookup("http://h/new", "")->body, "new");
        EXPECT_EQ(seen.lookup("http://h/old", ""), std::nullopt);
        const auto found = seen.lookup("http://h/refreshed", "");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->body, "body");
        EXPECT_EQ(found->headers.value("Cache-Control"), "max-age=60");
        EXPECT_EQ(found->times.received, kThen + 1h);
    };
    // Checked on the same instance before any write runs, which shows the queued view.
    checkSeen(cache);
    {
        // A separate instance reads only the file, so it sees nothing of the queue.
        ResponseCache otherRun(folder(), 1 << 20);
        EXPECT_EQ(otherRun.lookup("http://h/new", ""), std::nullopt) << "not written yet";
    }
    // The writes run in the order queued. Afterwards the same instance, and a new one reading only
    // the file, must both show the same state.
    for (const auto& write : {stored, removed, refreshed}) write();
    checkSeen(cache);
    ResponseCache nextRun(folder(), 1 << 20);
    checkSeen(nextRun);
}

TEST_F(ResponseCacheTest, LatestQueuedWriteForAnAddressHolds) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store("http://h/a", "", response("in the file"));
    CachedResponse varying = response("varying");
    varying.headers.set("Vary", "Referer");
    ResponseHeaders confirmed = varying.headers;
    confirmed.set("Cache-Control", "max-age=60");
    // Three queued writes for one URL: a remove, a store that varies on the referer, and a header
    // refresh. The view combines them as the last one leaves it.
    const std::vector<std::function<void()>> writes = {
        cache.removeLater("http://h/a"),
        cache.storeLater("http://h/a", "http://h/index", varying),
        cache.refreshLater("http://h/a", confirmed, {kThen, kThen + 1h}),
    };
    const auto check = [&] {
        const auto found = cache.lookup("http://h/a", "http://h/index");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->body, "varying");
        EXPECT_EQ(found->headers.value("Cache-Control"), "max-age=60");
        EXPECT_EQ(cache.lookup("http://h/a", "http://h/other"), std::nullopt);
    };
    check();
    // Each write made in turn: the view stays the latest one's until the last is made.
    for (const auto& write : writes) {
        write();
        check();
    }
    // The callable from removeLater runs at once, so both the queued view and the file lose the
    // entry.
    cache.removeLater("http://h/a")();
    EXPECT_EQ(cache.lookup("http://h/a", "http://h/index"), std::nullopt);
}

TEST_F(ResponseCacheTest, QueuedResponseTooBigToKeepIsNotSeen) {
    constexpr std::uint64_t kCap = 64 * 1024;
    ResponseCache cache(folder(), kCap);
    // Too big to keep, the queued store is not visible either before or after its write runs.
    const auto write = cache.storeLater("http://h/huge", "", response(std::string(kCap, 'y')));
    EXPECT_EQ(cache.lookup("http://h/huge", ""), std::nullopt);
    write();
    EXPECT_EQ(cache.lookup("http://h/huge", ""), std::nullopt);
}

}  // namespace
}  // namespace zanbo

namespace zanbo {
namespace {

// Each case places the cache folder differently. The count of callback runs must be 0 for a usable
// folder and 1 for each unusable one, even after three stores and lookups.
TEST(ResponseCacheUnusable, ToldOnceWhenItCannotKeepAnything) {
    const struct {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path&)> place;
        int told;
    } cases[] = {
        {"usable", [](const std::filesystem::path& root) { return root / "zanbo"; }, 0},
        {"folder is a file",
         [](const std::filesystem::path& root) {
             test::writeFile(root / "zanbo", "not a folder");
             return root / "zanbo";
         },
         1},
        {"file is a folder",
         [](const std::filesystem::path& root) {
             // A directory sits at the cache file's own name, so the file cannot be opened.
             std::filesystem::create_directories(root / "zanbo" / ResponseCache::kFileName / "x");
             return root / "zanbo";
         },
         1},
        {"no right to write",
         [](const std::filesystem::path&) {
             // A path under /proc cannot be created, even by root.
             return std::filesystem::path("/proc/self/zanbo-cache");
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir root;
        int told = 0;
        {
            // The callback is the third argument. The cache closes at the end of this block,
            // before the count is checked.
            ResponseCache cache(c.place(root.path()), 1 << 20, [&told] { ++told; });
            for (int i = 0; i < 3; ++i) {
                cache.store("http://h/a", "", response("page"));
                cache.lookup("http://h/a", "");
            }
        }
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace zanbo
