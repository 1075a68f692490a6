// Two runs that share the cookie file both keep the cookies they were given.
#include <gtest/gtest.h>

#include <thread>

#include "fetch/cookie_file.h"
#include "fetch/page_fetch.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using test::Page;
using Lines = std::vector<std::string>;

constexpr std::time_t kNow = 1'700'000'000;

std::string cookie(const std::string& name, const std::string& value,
                   const std::string& expiry = "1800000000", const std::string& path = "/") {
    return "h\tFALSE\t" + path + "\tFALSE\t" + expiry + "\t" + name + "\t" + value;
}

TEST(MergeCookieLines, Table) {
    const struct {
        const char* name;
        Lines onDisk;
        Lines loaded;
        Lines current;
        Lines expected;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, {}},
        {"new cookie beside another run's",
         {cookie("theirs", "1")},
         {},
         {cookie("mine", "2")},
         {cookie("theirs", "1"), cookie("mine", "2")}},
        {"set here wins over the disk",
         {cookie("sid", "old")},
         {},
         {cookie("sid", "new")},
         {cookie("sid", "new")}},
        {"untouched here keeps the disk's newer value",
         {cookie("sid", "theirs")},
         {cookie("sid", "read")},
         {cookie("sid", "read")},
         {cookie("sid", "theirs")}},
        {"changed here wins",
         {cookie("sid", "theirs")},
         {cookie("sid", "read")},
         {cookie("sid", "mine")},
         {cookie("sid", "mine")}},
        {"dropped here goes", {cookie("sid", "read")}, {cookie("sid", "read")}, {}, {}},
        {"dropped here but renewed by another run stays",
         {cookie("sid", "theirs")},
         {cookie("sid", "read")},
         {},
         {cookie("sid", "theirs")}},
        {"made a session cookie here goes",
         {cookie("sid", "read")},
         {cookie("sid", "read")},
         {cookie("sid", "now", "0")},
         {}},
        {"expired on disk drops", {cookie("old", "1", "1600000000")}, {}, {}, {}},
        {"same name on another path is another cookie",
         {cookie("sid", "root")},
         {},
         {cookie("sid", "deep", "1800000000", "/book")},
         {cookie("sid", "root"), cookie("sid", "deep", "1800000000", "/book")}},
        {"http-only flag does not make another cookie",
         {cookie("sid", "old")},
         {},
         {"#HttpOnly_" + cookie("sid", "new")},
         {"#HttpOnly_" + cookie("sid", "new")}},
        {"damaged and comment lines on disk drop",
         {"# Netscape HTTP Cookie File", "garbage", cookie("k", "1")},
         {},
         {},
         {cookie("k", "1")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mergeCookieLines(c.onDisk, c.loaded, c.current, kNow), c.expected) << c.name;
    }
}

TEST(SaveCookieFile, MergesWithWhatAnotherRunSavedMeanwhile) {
    const test::TempDir directory;
    const auto file = directory.path() / "zanbo" / "cookies.txt";
    const std::string theirs = "h\tFALSE\t/\tFALSE\t4000000000\ttheirs\t1";
    const std::string mine = "h\tFALSE\t/\tFALSE\t4000000000\tmine\t2";
    ASSERT_TRUE(saveCookieFile(file, {}, {theirs}));
    ASSERT_TRUE(saveCookieFile(file, {}, {mine}));
    EXPECT_EQ(readCookieFile(file), (Lines{theirs, mine}));
}

TEST(SaveCookieFile, NothingToKeepCreatesNothing) {
    const test::TempDir directory;
    const auto file = directory.path() / "zanbo" / "cookies.txt";
    ASSERT_TRUE(saveCookieFile(file, {}, {"h\tFALSE\t/\tFALSE\t0\tsession\t1"}));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "zanbo"));
}

TEST(SaveCookieFile, UnusablePlacesFail) {
    const test::TempDir directory;
    std::filesystem::create_directories(directory.path() / "occupied" / "inside");
    const std::string kept = "h\tFALSE\t/\tFALSE\t4000000000\tk\t1";
    EXPECT_FALSE(saveCookieFile(directory.path() / "occupied", {}, {kept}));
    EXPECT_FALSE(canKeepCookiesIn(directory.path() / "occupied"));
    EXPECT_FALSE(saveCookieFile("/proc/self/zanbo/cookies.txt", {}, {kept}));
    EXPECT_TRUE(canKeepCookiesIn(directory.path() / "new" / "cookies.txt"));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "new")) << "a check creates nothing";
}

TEST(SaveCookieFile, TwoSessionsEndingAtOnceBothKeepTheirCookies) {
    const test::WithoutProxies withoutProxies;
    test::TestSite site;
    const test::TempDir directory;
    const auto file = directory.path() / "zanbo" / "cookies.txt";
    for (int round = 0; round < 10; ++round) {
        const std::string first = "first" + std::to_string(round);
        const std::string second = "second" + std::to_string(round);
        site.serve("/" + first, Page{.headers = {{"Set-Cookie", first + "=1; Max-Age=86400"}}});
        site.serve("/" + second, Page{.headers = {{"Set-Cookie", second + "=2; Max-Age=86400"}}});
        {
            // Both read the file before either saves, as two runs started together do.
            auto one = std::make_unique<FetchSession>(file);
            auto two = std::make_unique<FetchSession>(file);
            BlockingWaiter waiter;
            one->fetchPage(site.url("/" + first), waiter);
            two->fetchPage(site.url("/" + second), waiter);
            std::thread ending([&] { one.reset(); });
            two.reset();
            ending.join();
        }
        const std::string saved = test::readFile(file);
        for (int earlier = 0; earlier <= round; ++earlier) {
            for (const char* name : {"\tfirst", "\tsecond"}) {
                const std::string expected = name + std::to_string(earlier) + "\t";
                EXPECT_NE(saved.find(expected), std::string::npos) << expected << saved;
            }
        }
    }
}

}  // namespace
}  // namespace zanbo
