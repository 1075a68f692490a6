#include "fetch/cookie_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

constexpr std::time_t kNow = 1'700'000'000;

TEST(PersistentCookieLines, KeepsOnlyWellFormedCookiesThatOutliveNow) {
    const struct {
        const char* name;
        std::string line;
        bool kept;
    } cases[] = {
        {"persistent", "127.0.0.1\tFALSE\t/\tFALSE\t1800000000\tsid\tabc", true},
        {"http-only persistent", "#HttpOnly_.h.cn\tTRUE\t/\tTRUE\t1800000000\tsid\tabc", true},
        {"empty value", "h\tFALSE\t/\tFALSE\t1800000000\tflag\t", true},
        {"session cookie", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc", false},
        {"expired", "127.0.0.1\tFALSE\t/\tFALSE\t1600000000\tsid\tabc", false},
        {"expires now", "h\tFALSE\t/\tFALSE\t1700000000\tsid\tabc", false},
        {"comment", "# Netscape HTTP Cookie File", false},
        {"blank", "", false},
        {"too few fields", "h\tFALSE\t/\tFALSE\t1800000000\tsid", false},
        {"too many fields", "h\tFALSE\t/\tFALSE\t1800000000\tsid\tabc\tx", false},
        {"expiry not a number", "h\tFALSE\t/\tFALSE\tsoon\tsid\tabc", false},
        {"no name", "h\tFALSE\t/\tFALSE\t1800000000\t\tabc", false},
        {"no domain", "\tFALSE\t/\tFALSE\t1800000000\tsid\tabc", false},
        {"control byte", "h\tFALSE\t/\tFALSE\t1800000000\tsid\ta\x01", false},
        {"a curl command word", "ALL", false},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected =
            c.kept ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(persistentCookieLines({c.line}, kNow), expected) << c.name;
    }
}

TEST(PersistentCookieLines, KeepsTheLinesUnchangedAndInOrder) {
    const std::vector<std::string> lines = {
        "# Netscape HTTP Cookie File",
        "b.example\tFALSE\t/x\tTRUE\t1800000000\tsecond\tv=2; q",
        "a.example\tFALSE\t/\tFALSE\t0\tsession\t1",
        "#HttpOnly_.a.example\tTRUE\t/\tFALSE\t1900000000\tfirst\t\xE4\xB8\x80",
        "",
        "a.example\tFALSE\t/\tFALSE\t1800000000\tthird\t3",
    };
    EXPECT_EQ(persistentCookieLines(lines, kNow),
              (std::vector<std::string>{lines[1], lines[3], lines[5]}));
}

TEST(CookieFile, WritesPersistentCookiesAndReadsThemBack) {
    const test::TempDir directory;
    const auto file = directory.path() / "new" / "zanbo" / "cookies.txt";
    const std::string persistent = "127.0.0.1\tFALSE\t/\tFALSE\t4000000000\tkeep\t1";
    const std::string session = "127.0.0.1\tFALSE\t/\tFALSE\t0\tdrop\t2";

    ASSERT_TRUE(writeCookieFile(file, {session, persistent}));

    EXPECT_EQ(readCookieFile(file), std::vector<std::string>{persistent});
    std::vector<std::string> cookieLines;
    std::istringstream written(test::readFile(file));
    for (std::string line; std::getline(written, line);) {
        if (!line.starts_with("# ")) cookieLines.push_back(line);
    }
    EXPECT_EQ(cookieLines, std::vector<std::string>{persistent});
    const auto permissions = std::filesystem::status(file).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "cookies.txt") << "temporary file left behind";
    }
}

TEST(CookieFile, ReadsTheCookieLinesOfAFileWithEitherLineEnd) {
    const test::TempDir directory;
    const auto file = directory.path() / "cookies.txt";
    const std::string first = "#HttpOnly_h\tFALSE\t/\tFALSE\t4000000000\tone\t1";
    const std::string second = "h\tFALSE\t/p\tTRUE\t4000000000\ttwo\ta b";
    test::writeFile(file, "# Netscape HTTP Cookie File\r\n" + first + "\r\n" +
                              "h\tFALSE\t/\tFALSE\t1\tgone\t0\n" + second);
    EXPECT_EQ(readCookieFile(file), (std::vector<std::string>{first, second}));
}

TEST(CookieFile, NothingToKeepReplacesAnOldFileButCreatesNone) {
    const test::TempDir directory;
    const auto file = directory.path() / "cookies.txt";
    ASSERT_TRUE(writeCookieFile(file, {"h\tFALSE\t/\tFALSE\t0\ts\t1"}));
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(writeCookieFile(file, {"h\tFALSE\t/\tFALSE\t4000000000\tk\t1"}));
    ASSERT_TRUE(writeCookieFile(file, {}));
    EXPECT_TRUE(readCookieFile(file).empty());
}

TEST(CookieFile, MissingDamagedOrUnreadableFilesGiveNothing) {
    const test::TempDir directory;
    const auto damaged = directory.path() / "damaged.txt";
    std::ofstream(damaged, std::ios::binary) << std::string("\x1F\x8B\0\xFF garbage\n\t\t\t", 16);

    EXPECT_TRUE(readCookieFile(directory.path() / "missing.txt").empty());
    EXPECT_TRUE(readCookieFile(damaged).empty());
    EXPECT_TRUE(readCookieFile(directory.path()).empty()) << "a directory";
}

TEST(CookieFile, FailedWriteLeavesWhatWasThere) {
    const test::TempDir directory;
    const auto blocker = directory.path() / "not-a-directory";
    std::ofstream(blocker) << "x";
    EXPECT_FALSE(
        writeCookieFile(blocker / "cookies.txt", {"h\tFALSE\t/\tFALSE\t4000000000\tk\t1"}));

    // The target is a directory, so the rename over it fails.
    const auto occupied = directory.path() / "occupied";
    std::filesystem::create_directories(occupied / "inside");
    EXPECT_FALSE(writeCookieFile(occupied, {"h\tFALSE\t/\tFALSE\t4000000000\tk\t1"}));
    EXPECT_TRUE(std::filesystem::exists(occupied / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              2)
        << "temporary file left behind";
}
}  // namespace
}  // namespace zanbo
