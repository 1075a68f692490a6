// What a fetch's caller made of a stored body, kept beside it: given in place of the body only
// under the same name and while the body and its decoding stay the same.
#include <gtest/gtest.h>

#include <string>

#include "cache/response_cache.h"
#include "cache/response_checksum.h"
#include "support/cache_file.h"
#include "support/cache_folder_test.h"

namespace zanbo {
namespace {

using namespace std::chrono;

// Fixed timestamps, so the request and receive times of stored responses are known exactly.
const HttpTime kThen = sys_days(2026y / December / 12) + 12h;
const std::string kUrl = "http://h/1.html";
const std::string kName = "chapter text 1";

// Builds a 200 response that declares a gbk charset and an ETag. The refresh test later changes
// this charset to decide whether a kept conversion survives.
CachedResponse response(std::string body) {
    CachedResponse stored;
    stored.status = 200;
    stored.headers.set("Content-Type", "text/html; charset=gbk");
    stored.headers.set("ETag", "\"v1\"");
    stored.body = std::move(body);
    stored.times = {kThen - 1s, kThen};
    return stored;
}

// Reads the byte total from the usage table straight out of the file; this is the cache's own
// record of what it holds.
std::int64_t usedBytes(const std::filesystem::path& file) {
    return test::queryCacheFile(file, "SELECT bytes FROM usage");
}

class KeptConversionTest : public test::CacheFolderTest {};

TEST_F(KeptConversionTest, ComesInPlaceOfTheBodyUnderItsOwnNameOnly) {
    {
        ResponseCache cache(folder(), 1 << 20);
        cache.store(kUrl, "", response("<div>page</div>"));
        // The conversion is tied to the body through the body's checksum. The cache closes when
        // this block ends, so the lookup below reads it back from the file through a new instance.
        cache.keepConversion(kUrl, bodyChecksum("<div>page</div>"), {kName, "page"});
    }
    ResponseCache cache(folder(), 1 << 20);
    // A lookup under kName gets the conversion instead of the body: the body comes back empty
    // while the stored headers still come back.
    const auto converted = cache.lookup(kUrl, "", kName);
    ASSERT_TRUE(converted);
    ASSERT_TRUE(converted->conversion);
    EXPECT_EQ(converted->conversion->name, kName);
    EXPECT_EQ(converted->conversion->text, "page");
    EXPECT_EQ(converted->body, "");
    EXPECT_EQ(converted->headers.value("ETag"), "\"v1\"");

    // An empty name and a different name each get the plain body and no conversion.
    for (const std::string name : {"", "chapter text 2"}) {
        const auto plain = cache.lookup(kUrl, "", name);
        ASSERT_TRUE(plain);
        EXPECT_FALSE(plain->conversion) << name;
        EXPECT_EQ(plain->body, "<div>page</div>") << name;
    }
}

TEST_F(KeptConversionTest, KeptOnlyForTheBodyItWasMadeOf) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store(kUrl, "", response("<div>new page</div>"));
    // The checksum of another body does not match the stored one, so this conversion is not
    // attached. The next call names an address never stored, and it adds no entry.
    cache.keepConversion(kUrl, bodyChecksum("<div>old page</div>"), {kName, "old page"});
    cache.keepConversion("http://h/never-stored", bodyChecksum("x"), {kName, "x"});
    EXPECT_FALSE(cache.lookup(kUrl, "", kName)->conversion);
    EXPECT_FALSE(cache.lookup("http://h/never-stored", "", kName));

    // Only a checksum of the body actually stored makes the conversion stick.
    cache.keepConversion(kUrl, bodyChecksum("<div>new page</div>"), {kName, "new page"});
    EXPECT_EQ(cache.lookup(kUrl, "", kName)->conversion->text, "new page");
    // Storing a new body under the same address drops the conversion, even though the name asked
    // for is the same.
    cache.store(kUrl, "", response("<div>newer page</div>"));
    EXPECT_FALSE(cache.lookup(kUrl, "", kName)->conversion) << "a new body comes without one";
}

TEST_F(KeptConversionTest, RefreshKeepsItWhileTheDecodingStaysTheSame) {
    // Each row gives the Content-Type of a refresh and whether the conversion should survive it.
    // The same gbk charset keeps the conversion; a change to utf-8 drops it, and the plain body is
    // served again.
    struct Case {
        const char* refreshedType;
        bool kept;
    };
    for (const Case& row :
         {Case{"text/html; charset=gbk", true}, Case{"text/html; charset=utf-8", false}}) {
        SCOPED_TRACE(row.refreshedType);
        ResponseCache cache(folder(), 1 << 20);
        cache.store(kUrl, "", response("<div>page</div>"));
        cache.keepConversion(kUrl, bodyChecksum("<div>page</div>"), {kName, "page"});
        ResponseHeaders refreshed = response("").headers;
        refreshed.set("Content-Type", row.refreshedType);
        refreshed.set("Cache-Control", "max-age=60");

        // Seen at once while the refresh is queued, and the same once it is written.
        const std::function<void()> write = cache.refreshLater(kUrl, refreshed, {kThen, kThen});
        // Pass 0 checks the queued view and then runs the write. Pass 1 checks the written file,
        // so both views must agree.
        for (int written = 0; written < 2; ++written) {
            const auto found = cache.lookup(kUrl, "", kName);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->headers.value("Cache-Control"), "max-age=60");
            EXPECT_EQ(bool(found->conversion), row.kept) << written;
            EXPECT_EQ(found->body, row.kept ? "" : "<div>page</div>") << written;
            if (written == 0) write();
        }
    }
}

TEST_F(KeptConversionTest, CountsTowardsTheSizeAndGoesWithItsResponse) {
    ResponseCache cache(folder(), 1 << 20);
    cache.store(kUrl, "", response("<div>page</div>"));
    const std::int64_t withoutConversion = usedBytes(file());
    cache.keepConversion(kUrl, bodyChecksum("<div>page</div>"), {kName, std::string(1000, 'x')});
    // The conversion adds the bytes of its name and its text to the usage total. For example, the
    // 14 bytes of "chapter text 1" plus 1000 bytes of text.
    EXPECT_EQ(usedBytes(file()), withoutConversion + kName.size() + 1000);
    // A refresh that changes only the headers keeps the conversion, and its bytes stay counted.
    cache.refresh(kUrl, response("").headers, {kThen, kThen});
    EXPECT_EQ(usedBytes(file()), withoutConversion + kName.size() + 1000);
    cache.remove(kUrl);
    // Removing the response takes the bytes of its conversion with it, so the total falls back to
    // zero.
    EXPECT_EQ(usedBytes(file()), 0);
}

TEST_F(KeptConversionTest, RoomIsMadeForItWithinTheCap) {
    // Twenty-four bodies of about 8 KiB take roughly 192 KiB of the 256 KiB cap. Four 40 KiB
    // conversions add 160 KiB more, so older entries must be evicted to make room.
    constexpr std::uint64_t kCap = 256 * 1024;
    ResponseCache cache(folder(), kCap);
    const std::string body(8 * 1024, 'b');
    for (int k = 0; k < 24; ++k) {
        cache.store("http://h/" + std::to_string(k), "", response(body + std::to_string(k)));
    }
    for (int k = 20; k < 24; ++k) {
        const std::string url = "http://h/" + std::to_string(k);
        cache.keepConversion(url, bodyChecksum(body + std::to_string(k)),
                             {kName, std::string(40 * 1024, 't')});
        ASSERT_TRUE(cache.lookup(url, "", kName)) << k;
        EXPECT_TRUE(cache.lookup(url, "", kName)->conversion) << k;
    }
    // The first address stored and never used again is the least recently used, so it is the one
    // evicted.
    EXPECT_FALSE(cache.lookup("http://h/0", "")) << "the least recently used went";
    EXPECT_LE(std::filesystem::file_size(file()), kCap);
    // The cap holds both for the size of the file on disk and for the counted bytes.
    EXPECT_LE(usedBytes(file()), static_cast<std::int64_t>(kCap));
}

TEST_F(KeptConversionTest, DamagedConversionIsAMissAndTheEntryGoes) {
    {
        ResponseCache cache(folder(), 1 << 20);
        cache.store(kUrl, "", response("<div>page</div>"));
        cache.keepConversion(kUrl, bodyChecksum("<div>page</div>"), {kName, "chapter"});
    }
    // Changes the stored conversion by one letter from outside the cache, keeping the same length.
    ASSERT_TRUE(
        test::changeCacheFile(file(), "UPDATE responses SET conversion = CAST('chapteR' AS BLOB)"));
    ResponseCache cache(folder(), 1 << 20);
    // A lookup by name meets the damaged conversion and misses. The whole entry is removed, so the
    // plain lookup misses too.
    EXPECT_FALSE(cache.lookup(kUrl, "", kName));
    EXPECT_FALSE(cache.lookup(kUrl, ""));
}

}  // namespace
}  // namespace zanbo
