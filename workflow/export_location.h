#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace zanbo {

// The folders of the user that runs the program, as the environment names them.
struct UserFolders {
    std::filesystem::path home;
    // $XDG_CONFIG_HOME, else home/.config: where user-dirs.dirs lives.
    std::filesystem::path configHome;
};

// From HOME (else the password database) and XDG_CONFIG_HOME; a relative XDG_CONFIG_HOME is
// ignored, as the base directory rules say.
UserFolders currentUserFolders();

// The folder that a user-dirs.dirs file gives for one name, such as "DOWNLOAD" for
// XDG_DOWNLOAD_DIR: a value of the form "$HOME/..." or "/...". Nothing when the file does
// not name it, or names it in another form. The last line that names it wins.
std::optional<std::filesystem::path> userDirectoryFromConfig(std::string_view userDirsFile,
                                                             std::string_view name,
                                                             const std::filesystem::path& home);

// The user's download folder as the desktop names it: the XDG user directory DOWNLOAD,
// else home/Downloads. It may not exist.
std::filesystem::path userDownloadDirectory(const UserFolders& user);

// A directory that exists and where the user may create files.
bool isWritableDirectory(const std::filesystem::path& directory);

struct ExportLocation {
    std::filesystem::path directory;
    // True when the book goes somewhere other than the program's directory, so the user must be
    // told where.
    bool elsewhere = false;
};

using WritableCheck = std::function<bool(const std::filesystem::path&)>;

// The program's directory when the user can write there; otherwise the download folder, else
// the home folder. Home is the last resort even when it is not writable: the write then fails
// and says so.
ExportLocation chooseExportLocation(const std::filesystem::path& programDirectory,
                                    const UserFolders& user,
                                    const WritableCheck& writable = isWritableDirectory);

}  // namespace zanbo
