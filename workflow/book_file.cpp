#include "workflow/book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "text/gbk.h"

namespace zanbo {
namespace {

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
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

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

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::filesystem::path bookFileName(std::string_view bookTitle, std::string_view extension) {
    // The rule applies to the name the file system sees: invalid GBK converts to U+FFFD plus
    // whatever byte follows, so checking the GBK bytes would let "/" or NUL through.
    std::string stem = safeFileStem(gbkToUtf8(bookTitle));
    shortenAtCharacterBoundary(stem, kMaxFileNameBytes - extension.size());
    if (stem == "." || stem == "..") stem = "_";
    return std::filesystem::path(stem + std::string(extension));
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    return replaceFile(path, [bytes](int fd) { return writeAll(fd, bytes); });
}

bool replaceFile(const std::filesystem::path& path, const FileContents& contents) {
    const std::filesystem::path directory = path.parent_path();
    // A short fixed stem, so a title near the name-length limit still gets its temporary file.
    std::string temporary = (directory / ".zanbo-export.XXXXXX").string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.valid()) return false;
    const int fd = file.get();
    bool written = false;
    try {
        written = ::fchmod(fd, newFileMode()) == 0 && contents(fd) && ::fsync(fd) == 0;
    } catch (const std::exception&) {
        // Running out of memory while making the contents is a failed write like any other.
        written = false;
    }
    if (file.close() && written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace zanbo
