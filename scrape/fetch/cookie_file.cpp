/*
 * Keeps persistent cookies in a Netscape cookie file: tab-separated lines of seven fields, where
 * HttpOnly cookies carry a comment-like prefix. Reading filters to well-formed, unexpired cookies.
 * Saving takes an exclusive flock on a sibling ".lock" file, re-reads the disk under it, and
 * merges three views keyed by domain, path and name. It then replaces the file through a temporary
 * file and a rename. canKeepCookiesIn checks ahead of time that such a save can succeed.
 */
#include "fetch/cookie_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

namespace zanbo {
namespace {

// HttpOnly cookies are written as lines with this prefix. It is stripped before parsing, while
// every other "#" line is a comment.
constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";
// Netscape's field order is domain, subdomain flag, path, secure flag, expiry, name and value;
// these indices pick from it.
constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kPathField = 2;
constexpr std::size_t kExpiryField = 4;
constexpr std::size_t kNameField = 5;
// A cookie file this large is not ours; reading it would only cost memory.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{4} << 20;

// n tabs always give n + 1 fields, empty ones included: "a\t\tb" gives "a", "" and "b". The views
// point into line, which must outlive them.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

bool holdsPersistentCookie(std::string_view line, std::time_t now) {
    if (line.starts_with(kHttpOnlyPrefix)) {
        line.remove_prefix(sizeof kHttpOnlyPrefix - 1);
    } else if (line.starts_with('#')) {
        return false;
    }
    // Any control byte but a tab, such as a stray CR or NUL, marks the line as damaged.
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    }
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() != kFieldCount || fields[0].empty() || fields[kNameField].empty()) {
        return false;
    }
    const std::string_view expiry = fields[kExpiryField];
    std::int64_t expires = 0;
    // from_chars must consume the whole field, so "12x" fails the end check. "0", a session
    // cookie, and negative numbers parse but fail expires > now.
    const auto [end, error] =
        std::from_chars(expiry.data(), expiry.data() + expiry.size(), expires);
    return error == std::errc() && end == expiry.data() + expiry.size() && expires > now;
}

using CookieKey = std::tuple<std::string, std::string, std::string>;

// Domain, path and name, which name one cookie; nothing for a line that is no cookie.
std::optional<CookieKey> cookieKey(std::string_view line) {
    if (line.starts_with(kHttpOnlyPrefix)) {
        line.remove_prefix(sizeof kHttpOnlyPrefix - 1);
    } else if (line.starts_with('#')) {
        return std::nullopt;
    }
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() != kFieldCount) return std::nullopt;
    return CookieKey(fields[0], fields[kPathField], fields[kNameField]);
}

// When two lines share a key, the later one overwrites the earlier, so the last one wins.
std::map<CookieKey, std::string> cookiesByKey(const std::vector<std::string>& lines) {
    std::map<CookieKey, std::string> cookies;
    for (const std::string& line : lines) {
        if (auto key = cookieKey(line)) cookies[std::move(*key)] = line;
    }
    return cookies;
}

// Closes the lock file, which releases the lock.
struct LockFile {
    // When open fails, descriptor stays negative and lock() answers false.
    explicit LockFile(const std::filesystem::path& file)
        : descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~LockFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool lock() const {
        if (descriptor < 0) return false;
        // flock blocks until the exclusive lock is granted. It is retried only when a signal
        // interrupts it.
        while (::flock(descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

    const int descriptor;
};

// "cookies.txt" gives "cookies.txt.lock". A lock held on the cookie file itself would stay with
// the old inode once rename replaces that file.
std::filesystem::path lockFileFor(const std::filesystem::path& file) {
    std::filesystem::path lock = file;
    lock += ".lock";
    return lock;
}

}  // namespace

std::vector<std::string> persistentCookieLines(const std::vector<std::string>& lines,
                                               std::time_t now) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (holdsPersistentCookie(line, now)) kept.push_back(line);
    }
    return kept;
}

std::vector<std::string> readCookieFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A missing file shows up here as a file_size error, so it reads as no cookies.
    if (error || size > kMaxFileBytes) return {};
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Removing the CR of a CRLF file keeps the control-byte check from rejecting every line.
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    // Only a read error discards what was read; reaching the end of the file does not.
    if (in.bad()) return {};
    return persistentCookieLines(lines, std::time(nullptr));
}

bool writeCookieFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    const std::vector<std::string> kept = persistentCookieLines(lines, std::time(nullptr));
    std::error_code error;
    // When a file exists but nothing is kept, it is still rewritten holding only the header line,
    // which clears it.
    if (kept.empty() && !std::filesystem::exists(file, error)) return true;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;

    std::filesystem::path temporary = file;
    // For example "cookies.txt.1234.tmp": the process id keeps concurrent runs apart, and being in
    // the same directory lets the rename replace the old file in one step.
    temporary += "." + std::to_string(getpid()) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    bool written = out.is_open();
    if (written) {
        // Cookies are credentials: only the user may read them.
        std::filesystem::permissions(
            temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            error);
        written = !error;
    }
    if (written) {
        out << "# Netscape HTTP Cookie File\n";
        for (const std::string& line : kept) out << line << '\n';
        out.close();
        // close flushes the stream, so fail() also catches errors from the final write.
        written = !out.fail();
    }
    if (!written) {
        out.close();
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

// For example, the disk has A=2 while the session loaded A=1 and still holds A=1, so A=2 stays. If
// the session changed B=1 to B=3 while the disk has B=2, B=3 wins. If the session dropped C=1, a
// disk C=1 goes but a disk C=5 stays.
std::vector<std::string> mergeCookieLines(const std::vector<std::string>& onDisk,
                                          const std::vector<std::string>& loaded,
                                          const std::vector<std::string>& current,
                                          std::time_t now) {
    const std::map<CookieKey, std::string> before = cookiesByKey(loaded);
    const std::map<CookieKey, std::string> after = cookiesByKey(current);
    std::vector<std::string> merged;
    std::map<CookieKey, std::size_t> position;
    for (const std::string& line : onDisk) {
        std::optional<CookieKey> key = cookieKey(line);
        if (!key) continue;
        const auto kept = after.find(*key);
        const auto found = before.find(*key);
        const bool wasLoaded = found != before.end();
        // Dropped by this session: the disk's copy goes when it is the one the session read.
        if (kept == after.end() && wasLoaded && found->second == line) continue;
        // A key seen twice on the disk keeps its first position and takes its last line.
        if (const auto [at, added] = position.emplace(*key, merged.size()); !added) {
            merged[at->second] = line;
        } else {
            merged.push_back(line);
        }
    }
    // after is ordered by key, so cookies new to the disk are appended sorted by domain, path and
    // name.
    for (const auto& [key, line] : after) {
        const auto found = before.find(key);
        if (found != before.end() && found->second == line) continue;  // untouched here
        if (const auto at = position.find(key); at != position.end()) {
            merged[at->second] = line;
        } else {
            position.emplace(key, merged.size());
            merged.push_back(line);
        }
    }
    // This final filter drops expired and session cookies, including ones the session set.
    return persistentCookieLines(merged, now);
}

bool saveCookieFile(const std::filesystem::path& file, const std::vector<std::string>& loaded,
                    const std::vector<std::string>& current) {
    std::error_code error;
    const std::time_t now = std::time(nullptr);
    // This is checked before any lock is taken, so a run with nothing to keep creates neither
    // folders nor a lock file.
    if (persistentCookieLines(current, now).empty() && !std::filesystem::exists(file, error)) {
        return true;
    }
    // The folder must exist before the lock file can be made in it.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;
    const LockFile lockFile(lockFileFor(file));
    if (!lockFile.lock()) return false;
    // The disk is read only once the lock is held, so a save by another run cannot slip in between
    // reading and writing and be lost.
    return writeCookieFile(file, mergeCookieLines(readCookieFile(file), loaded, current, now));
}

bool canKeepCookiesIn(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return false;
    }
    // The folders still to be made are made inside the nearest one there is.
    std::filesystem::path folder = file.parent_path();
    // For "a/b/c.txt" where only "a" exists, the walk stops at "a". A bare file name empties the
    // path, which then means the current folder.
    while (!folder.empty() && !std::filesystem::exists(folder, error)) {
        folder = folder.parent_path();
    }
    if (folder.empty()) folder = ".";
    if (!std::filesystem::is_directory(folder, error)) return false;
    // An unnamed file shows whether writing there works, root and read-only mounts included,
    // and leaves nothing behind.
    const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        return true;
    }
    // These errors mean O_TMPFILE is not supported there, so access() decides. Any other error,
    // such as EACCES or EROFS, answers false directly.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace zanbo
