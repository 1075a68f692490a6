/*
 * Works out where the program keeps its files for the current user. currentUserFolders resolves
 * home and three XDG base directories, and each path helper builds from one of them, giving an
 * empty path whenever that base is empty. userDownloadDirectory reads user-dirs.dirs under
 * configHome and scans it line by line through valueOfLine. That function accepts only an
 * XDG_<name>_DIR="..." line whose value is absolute or starts with $HOME. Without such a line the
 * download folder falls back to home/Downloads.
 */
#include "workflow/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "text/ascii.h"

namespace zanbo {
namespace {

// The file is a handful of lines; anything far larger is not one worth reading whole.
constexpr std::size_t kUserDirsFileLimit = 64 * 1024;

// Lets blanks and tabs stand before the name and around the equals sign.
std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlankOrTab(text.front())) text.remove_prefix(1);
    return text;
}

// Advances only on a match, so a failed test leaves text untouched for the caller's next check.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The quoted value's characters up to the closing quote, backslash escapes undone; nothing
// when the quote is never closed.
std::optional<std::string> unquote(std::string_view text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') return value;
        // A backslash drops itself and keeps the next character whatever it is, so a\"b" yields
        // a"b. A backslash as the last character is kept literally, and the missing quote then
        // gives nothing.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> valueOfLine(std::string_view line, std::string_view name,
                                                 const std::filesystem::path& home) {
    line = skipBlanks(line);
    // The name must sit exactly between XDG_ and _DIR: for DOWNLOAD, a line starting
    // XDG_DOWNLOADS_DIR fails at _DIR.
    if (!consume(line, "XDG_") || !consume(line, name) || !consume(line, "_DIR")) return {};
    line = skipBlanks(line);
    if (!consume(line, "=")) return {};
    line = skipBlanks(line);
    if (!consume(line, "\"")) return {};
    // After $HOME only a slash or the closing quote may follow, so $HOMEX is rejected; without
    // $HOME the value must start with a slash.
    const bool underHome = consume(line, "$HOME");
    if (underHome) {
        if (!line.starts_with('/') && !line.starts_with('"')) return {};
    } else if (!line.starts_with('/')) {
        return {};
    }
    std::optional<std::string> value = unquote(line);
    if (!value) return {};
    while (value->size() > 1 && value->back() == '/') value->pop_back();
    if (!underHome) return std::filesystem::path(*value);
    if (value->empty() || *value == "/") return home;
    // relative_path strips the leading slash, so "$HOME/Downloads" gives home/Downloads; appending
    // the absolute /Downloads would replace home instead.
    return home / std::filesystem::path(*value).relative_path();
}

std::string readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::istreambuf_iterator<char> begin(in), end;
    // Stops at kUserDirsFileLimit bytes. A missing or unreadable file yields an empty string,
    // which finds nothing.
    for (; begin != end && text.size() < kUserDirsFileLimit; ++begin) text += *begin;
    return text;
}

// The XDG rules ignore a relative path, and so an empty one.
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    std::filesystem::path path(value);
    // An empty variable gives a non-absolute path and so is ignored like any relative one.
    return path.is_absolute() ? path : std::filesystem::path();
}

// An XDG base directory: its variable, else the default under home; empty without either.
std::filesystem::path baseDirectory(const char* variable, const std::filesystem::path& home,
                                    const std::filesystem::path& underHome) {
    std::filesystem::path directory = absoluteFromEnvironment(variable);
    // The default applies only when home is known, which keeps the base empty when both are
    // missing.
    if (directory.empty() && !home.empty()) directory = home / underHome;
    return directory;
}

}  // namespace

UserFolders currentUserFolders() {
    UserFolders user;
    user.home = absoluteFromEnvironment("HOME");
    if (user.home.empty()) {
        // Used when HOME is unset or relative; a null pw_dir leaves home empty.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
            user.home = entry->pw_dir;
        }
    }
    user.configHome = baseDirectory("XDG_CONFIG_HOME", user.home, ".config");
    user.dataHome = baseDirectory("XDG_DATA_HOME", user.home, ".local/share");
    user.cacheHome = baseDirectory("XDG_CACHE_HOME", user.home, ".cache");
    return user;
}

std::filesystem::path cookieFilePath(const UserFolders& user) {
    // Callers can test for an empty result to tell that no location is known.
    return user.dataHome.empty() ? std::filesystem::path()
                                 : user.dataHome / "zanbo" / "cookies.txt";
}

std::filesystem::path shelfFilePath(const UserFolders& user) {
    return user.dataHome.empty() ? std::filesystem::path()
                                 : user.dataHome / "zanbo" / "shelf.sqlite";
}

std::filesystem::path responseCacheDirectory(const UserFolders& user) {
    return user.cacheHome.empty() ? std::filesystem::path() : user.cacheHome / "zanbo";
}

std::optional<std::filesystem::path> userDirectoryFromConfig(std::string_view userDirsFile,
                                                             std::string_view name,
                                                             const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!userDirsFile.empty()) {
        const std::size_t end = userDirsFile.find('\n');
        const std::string_view line = userDirsFile.substr(0, end);
        // A last line without a newline has end equal to npos: substr takes the rest and the whole
        // view is consumed, ending the loop.
        userDirsFile.remove_prefix(end == std::string_view::npos ? userDirsFile.size() : end + 1);
        // Each later match overwrites found, so the last naming line wins.
        if (auto value = valueOfLine(line, name, home)) found = std::move(value);
    }
    return found;
}

std::filesystem::path userDownloadDirectory(const UserFolders& user) {
    if (!user.configHome.empty()) {
        const std::string config = readSmallFile(user.configHome / "user-dirs.dirs");
        if (auto configured = userDirectoryFromConfig(config, "DOWNLOAD", user.home)) {
            return *configured;
        }
    }
    return user.home.empty() ? std::filesystem::path() : user.home / "Downloads";
}

}  // namespace zanbo
