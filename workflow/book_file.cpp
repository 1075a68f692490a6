#include "book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gbk.h"

namespace zanbo {
namespace {

bool isUnsafeFileNameByte(unsigned char byte) {
    return byte < 0x20 || std::strchr("/\\<>:\"|?*", byte) != nullptr;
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

std::filesystem::path bookFileName(std::string_view bookTitle) {
    Text name(bookTitle);
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The second byte of a two-byte character may be 0x5C, which is no backslash here.
        if (isLeadByte(name[i])) {
            ++i;
        } else if (isUnsafeFileNameByte(static_cast<unsigned char>(name[i]))) {
            name[i] = '_';
        }
    }
    if (name == "." || name == "..") name = "_";
    return std::filesystem::path(gbkToUtf8(name) + ".txt");
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path directory = path.parent_path();
    // A short fixed stem, so a title near the name-length limit still gets its temporary file.
    std::string temporary = (directory / ".zanbo-export.XXXXXX").string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (!file.valid()) return false;
    const bool written = ::fchmod(file.get(), newFileMode()) == 0 && writeAll(file.get(), bytes) &&
                         ::fsync(file.get()) == 0;
    if (file.close() && written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace zanbo
