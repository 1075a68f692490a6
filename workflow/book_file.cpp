#include "workflow/book_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <utility>

#include "text/gbk.h"

namespace zanbo {
namespace {

// A short fixed stem, so a title near the name-length limit still gets its temporary file.
constexpr std::string_view kTemporaryStem = ".zanbo-export.";
constexpr std::size_t kTemporarySuffixLength = 6;
constexpr int kNamingAttempts = 16;

// Linux refuses longer names with ENAMETOOLONG.
constexpr std::size_t kMaxFileNameBytes = 255;

bool isReservedAscii(unsigned char byte) {
    return byte != 0 && std::strchr("/\\<>:\"|?*", byte) != nullptr;
}

// Length of the UTF-8 character that begins with lead; 1 for a stray byte, so a scan always
// advances.
std::size_t utf8CharacterLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// C0 controls, DEL and the C1 controls U+0080-U+009F (C2 80 to C2 9F in UTF-8).
bool isControlCharacter(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    return character.size() == 2 && lead == 0xC2 &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

// Replaces each character that could leave the directory or that file systems refuse by "_".
std::string safeFileStem(std::string_view utf8) {
    std::string stem;
    stem.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length =
            std::min(utf8CharacterLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string_view character = utf8.substr(i, length);
        const bool unsafe = isControlCharacter(character) ||
                            (length == 1 && isReservedAscii(static_cast<unsigned char>(utf8[i])));
        if (unsafe) {
            stem += '_';
        } else {
            stem += character;
        }
        i += length;
    }
    return stem;
}

// Cuts stem to at most limit bytes without splitting a UTF-8 character.
void shortenAtCharacterBoundary(std::string& stem, std::size_t limit) {
    if (stem.size() <= limit) return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    stem.resize(end);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing can report a failed write-back, so the caller needs its outcome.
    bool close() {
        if (fd_ < 0) return true;
        const int status = ::close(fd_);
        fd_ = -1;
        return status == 0;
    }

private:
    int fd_;
};

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file that a writer holds: named, and locked (flock) for as long as the writer
// works, from before it has a name until after its rename. The lock goes with the writer's last
// descriptor of the file, so a killed writer leaves its file unlocked.
struct Temporary {
    std::string path;
    FileDescriptor lock;
};

bool isSameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes every temporary file of our pattern that no writer holds, whatever its age: a killed
// Export left it. One that a running Export holds stays.
void removeAbandonedTemporaries(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) return;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() != kTemporaryStem.size() + kTemporarySuffixLength ||
            !name.starts_with(kTemporaryStem)) {
            continue;
        }
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid()) {
            continue;
        }
        const FileDescriptor file(
            ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file that was locked: its writer may have renamed it meanwhile.
        if (isSameFile(file.get(), entry.path().string())) ::unlink(entry.path().c_str());
    }
}

std::string randomTemporaryName() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string name(kTemporaryStem);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) name += kAlphabet[pick(generator)];
    return name;
}

bool writeAndSync(int fd, const FileContents& contents) {
    try {
        return ::fchmod(fd, newFileMode()) == 0 && contents(fd) && ::fsync(fd) == 0;
    } catch (const std::exception&) {
        // Running out of memory while making the contents is a failed write like any other.
        return false;
    }
}

enum class TemporaryWrite { Written, Failed, Unsupported };

// The bytes in a file without a name until they are all on disk, so a kill while writing leaves
// nothing behind; then named, for the rename over the book file.
TemporaryWrite writeUnnamedThenLink(const std::filesystem::path& directory,
                                    const FileContents& contents, Temporary& temporary) {
    // Readable too: a zip writer reads back what it wrote.
    FileDescriptor file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file.valid()) {
        // Older kernels and some file systems have no unnamed files.
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return unsupported ? TemporaryWrite::Unsupported : TemporaryWrite::Failed;
    }
    if (::flock(file.get(), LOCK_EX) != 0 || !writeAndSync(file.get(), contents)) {
        return TemporaryWrite::Failed;
    }
    // Holds the lock once the writing descriptor is closed, which reports a failed write-back.
    FileDescriptor lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock.valid()) return TemporaryWrite::Failed;
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int attempt = 0; attempt < kNamingAttempts; ++attempt) {
        std::string path = (directory / randomTemporaryName()).string();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (!file.close()) {
                ::unlink(path.c_str());
                return TemporaryWrite::Failed;
            }
            temporary = {std::move(path), std::move(lock)};
            return TemporaryWrite::Written;
        }
        if (errno != EEXIST) break;
    }
    // Without /proc the file cannot be given a name.
    return errno == ENOENT ? TemporaryWrite::Unsupported : TemporaryWrite::Failed;
}

// A named file from the start, locked as soon as it exists; a clean-up that took it in between
// has removed it, and another is made.
bool writeNamedTemporary(const std::filesystem::path& directory, const FileContents& contents,
                         Temporary& temporary) {
    for (int attempt = 0; attempt < kNamingAttempts; ++attempt) {
        std::string path = (directory / (std::string(kTemporaryStem) + "XXXXXX")).string();
        FileDescriptor file(::mkstemp(path.data()));
        if (!file.valid()) return false;
        if (::flock(file.get(), LOCK_EX) != 0) {
            ::unlink(path.c_str());
            return false;
        }
        if (!isSameFile(file.get(), path)) continue;
        FileDescriptor lock(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (lock.valid() && writeAndSync(file.get(), contents) && file.close()) {
            temporary = {std::move(path), std::move(lock)};
            return true;
        }
        ::unlink(path.c_str());
        return false;
    }
    return false;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::filesystem::path bookFileName(std::string_view bookTitle, std::string_view extension) {
    // The rule applies to the name the file system sees: invalid GBK converts to U+FFFD plus
    // whatever byte follows, so checking the GBK bytes would let "/" or NUL through.
    return bookFileNameOfUtf8(gbkToUtf8(bookTitle), extension);
}

std::filesystem::path bookFileNameOfUtf8(std::string_view utf8Title, std::string_view extension) {
    std::string stem = safeFileStem(utf8Title);
    shortenAtCharacterBoundary(stem, kMaxFileNameBytes - extension.size());
    if (stem == "." || stem == "..") stem = "_";
    return std::filesystem::path(stem + std::string(extension));
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    return replaceFile(path, [bytes](int fd) { return writeAll(fd, bytes); });
}

bool replaceFile(const std::filesystem::path& path, const FileContents& contents) {
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    removeAbandonedTemporaries(directory);
    Temporary temporary;
    switch (writeUnnamedThenLink(directory, contents, temporary)) {
        case TemporaryWrite::Written:
            break;
        case TemporaryWrite::Failed:
            return false;
        case TemporaryWrite::Unsupported:
            if (!writeNamedTemporary(directory, contents, temporary)) return false;
            break;
    }
    if (::rename(temporary.path.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.path.c_str());
    return false;
}

}  // namespace zanbo
