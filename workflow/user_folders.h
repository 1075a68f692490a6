#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zanbo {

// The folders of the user that runs the program, by one rule: HOME, else the password
// database's home directory; each XDG base directory from its variable when that is absolute,
// else its default under home. A folder is empty only when home is unknown too.
struct UserFolders {
    std::filesystem::path home;
    // $XDG_CONFIG_HOME, else home/.config: where user-dirs.dirs lives.
    std::filesystem::path configHome;
    // $XDG_DATA_HOME, else home/.local/share.
    std::filesystem::path dataHome;
    // $XDG_CACHE_HOME, else home/.cache.
    std::filesystem::path cacheHome;
};

UserFolders currentUserFolders();

// Where cookies that carry an expiry are kept across runs: dataHome/zanbo/cookies.txt.
std::filesystem::path cookieFilePath(const UserFolders& user);

// The bookshelf's store: dataHome/zanbo/shelf.sqlite.
std::filesystem::path shelfFilePath(const UserFolders& user);

// The response cache's folder: cacheHome/zanbo.
std::filesystem::path responseCacheDirectory(const UserFolders& user);

// The folder that a user-dirs.dirs file gives for one name, such as "DOWNLOAD" for
// XDG_DOWNLOAD_DIR: a value of the form "$HOME/..." or "/...". Nothing when the file does
// not name it, or names it in another form. The last line that names it wins.
std::optional<std::filesystem::path> userDirectoryFromConfig(std::string_view userDirsFile,
                                                             std::string_view name,
                                                             const std::filesystem::path& home);

// The user's download folder as the desktop names it: the XDG user directory DOWNLOAD,
// else home/Downloads. It may not exist.
std::filesystem::path userDownloadDirectory(const UserFolders& user);

}  // namespace zanbo
