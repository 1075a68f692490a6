/*
 * Checks how the user's folders are worked out: reading one named directory out of a user-dirs
 * file, the download folder's default under home, and the cookie file and response cache under the
 * XDG data and cache homes or else under HOME. Each test sets or clears environment variables
 * through ScopedEnvironment for one block, so every currentUserFolders() call reads exactly the
 * values set around it. Without a usable HOME, the password database's home stands in. With no
 * home at all, every derived path is empty.
 */
#include "workflow/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;

// Only a "$HOME" followed by "/" or the closing quote expands, so "$HOMEDIR" is refused. A
// trailing "/" is dropped, "//" collapses, escaped quotes are unescaped, and a "\r" before the
// line end is accepted. When several lines are good, the last one wins.
TEST(UserFoldersTest, UserDirsFileLines) {
    const fs::path home = "/home/u";
    const struct {
        const char* file;
        std::optional<fs::path> expected;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/下载\"", "/home/u/下载"},
        {"  XDG_DOWNLOAD_DIR = \"/data/dl/\"\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/home/u"},
        {"XDG_DOWNLOAD_DIR=\"$HOME//x\"\n", "/home/u/x"},
        {"XDG_DOWNLOAD_DIR=\"/\"\n", "/"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Books\\\"\"\n", "/home/u/My \"Books\""},
        {"XDG_DOWNLOAD_DIR=\"/x\"\r\n", "/x"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/One\"\nXDG_DOWNLOAD_DIR=\"$HOME/Two\"\n",
         "/home/u/Two"},
        {"", std::nullopt},
        {"# XDG_DOWNLOAD_DIR=\"/x\"\n", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"XDG_DOWNLOADS_DIR=\"/x\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=/unquoted\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/never closed\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR\"/x\"\n", std::nullopt},
        // A malformed later line does not undo a good earlier one.
        {"XDG_DOWNLOAD_DIR=\"/good\"\nXDG_DOWNLOAD_DIR=\"bad\"\n", "/good"},
    };
    for (const auto& c : cases) {
        // The key name picks out XDG_DOWNLOAD_DIR lines; XDG_DOWNLOADS_DIR is a different key and
        // is ignored.
        EXPECT_EQ(userDirectoryFromConfig(c.file, "DOWNLOAD", home), c.expected) << c.file;
    }
}

TEST(UserFoldersTest, DownloadFolderDefaultsToHomeDownloads) {
    test::TempDir scratch;
    // Built by hand, so this test reads no environment.
    const UserFolders user{.home = scratch.path(), .configHome = scratch.path() / "config"};
    // No user-dirs file exists yet, so the default home/Downloads applies.
    EXPECT_EQ(userDownloadDirectory(user), scratch.path() / "Downloads");
    fs::create_directories(user.configHome);
    test::writeFile(user.configHome / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    // The same call now reads the file just written.
    EXPECT_EQ(userDownloadDirectory(user), scratch.path() / "下载");
}

TEST(UserFoldersTest, CookieFileAndCacheFollowXdgThenHome) {
    {
        const test::ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/home");
        const test::ScopedEnvironment cacheHome("XDG_CACHE_HOME", "/cache/home");
        const test::ScopedEnvironment home("HOME", "/home/reader");
        EXPECT_EQ(cookieFilePath(currentUserFolders()), "/data/home/zanbo/cookies.txt");
        EXPECT_EQ(responseCacheDirectory(currentUserFolders()), "/cache/home/zanbo");
    }
    // A null value, an empty value and a relative path are all treated as unusable, so each falls
    // back to the paths under HOME.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        const test::ScopedEnvironment dataHome("XDG_DATA_HOME", unusable);
        const test::ScopedEnvironment cacheHome("XDG_CACHE_HOME", unusable);
        const test::ScopedEnvironment home("HOME", "/home/reader");
        EXPECT_EQ(cookieFilePath(currentUserFolders()),
                  "/home/reader/.local/share/zanbo/cookies.txt");
        EXPECT_EQ(responseCacheDirectory(currentUserFolders()), "/home/reader/.cache/zanbo");
    }
}

// The cookie file, the cache and the export fallback follow one rule: without HOME, the
// password database's home directory.
TEST(UserFoldersTest, WithoutHomeThePasswordDatabaseNamesIt) {
    // The expected home comes from the same password database entry for the current user.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const fs::path home = entry->pw_dir;
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        const test::ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
        const test::ScopedEnvironment cacheHome("XDG_CACHE_HOME", nullptr);
        const test::ScopedEnvironment configHome("XDG_CONFIG_HOME", nullptr);
        // The XDG variables are cleared as well, so every path must be derived from the password
        // database's home.
        const test::ScopedEnvironment homeVariable("HOME", unusable);
        const UserFolders user = currentUserFolders();
        EXPECT_EQ(user.home, home);
        // The config home is derived from the same fallback home.
        EXPECT_EQ(user.configHome, home / ".config");
        EXPECT_EQ(cookieFilePath(user), home / ".local/share/zanbo/cookies.txt");
        EXPECT_EQ(responseCacheDirectory(user), home / ".cache/zanbo");
    }
}

// A default UserFolders has no home, and each path stays empty rather than becoming a relative
// one.
TEST(UserFoldersTest, UnknownHomeLeavesEveryFolderEmpty) {
    EXPECT_TRUE(cookieFilePath(UserFolders{}).empty());
    EXPECT_TRUE(responseCacheDirectory(UserFolders{}).empty());
    EXPECT_TRUE(userDownloadDirectory(UserFolders{}).empty());
}

}  // namespace
}  // namespace zanbo
