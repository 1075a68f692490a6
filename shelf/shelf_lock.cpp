#include "shelf/shelf_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zanbo {
namespace {

constexpr std::chrono::milliseconds kRetryPause{100};

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The lock file, open for locking; a negative descriptor and the reason when it cannot be.
std::pair<int, std::error_code> openLockFile(const std::filesystem::path& lockFile) {
    std::error_code error;
    if (lockFile.has_parent_path()) {
        std::filesystem::create_directories(lockFile.parent_path(), error);
        if (error) return {-1, error};
    }
    // Never through a link to somewhere else, and never handed on to a child the run starts:
    // a child that outlives the run would keep the shelf locked.
    const int descriptor =
        ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (descriptor < 0) return {-1, lastError()};
    return {descriptor, {}};
}

// flock that goes on after a signal handler ran; its errno on failure, or 0.
int lockDescriptor(int descriptor, int operation) {
    while (::flock(descriptor, operation) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

std::filesystem::path shelfLockFile(const std::filesystem::path& shelfFile) {
    std::filesystem::path lockFile = shelfFile;
    lockFile.replace_extension(".lock");
    return lockFile;
}

ShelfLock ShelfLock::tryTake(const std::filesystem::path& lockFile) {
    const auto [descriptor, error] = openLockFile(lockFile);
    if (descriptor < 0) return {State::Failed, -1, error};
    if (const int failure = lockDescriptor(descriptor, LOCK_EX | LOCK_NB); failure != 0) {
        ::close(descriptor);
        if (failure == EWOULDBLOCK) return {State::Busy, -1, {}};
        return {State::Failed, -1, {failure, std::generic_category()}};
    }
    return {State::Held, descriptor, {}};
}

ShelfLock ShelfLock::take(const std::filesystem::path& lockFile, const WaitPause& pause) {
    if (!pause) {
        const auto [descriptor, error] = openLockFile(lockFile);
        if (descriptor < 0) return {State::Failed, -1, error};
        if (const int failure = lockDescriptor(descriptor, LOCK_EX); failure != 0) {
            ::close(descriptor);
            return {State::Failed, -1, {failure, std::generic_category()}};
        }
        return {State::Held, descriptor, {}};
    }
    for (;;) {
        ShelfLock lock = tryTake(lockFile);
        if (lock.state() != State::Busy) return lock;
        if (!pause(kRetryPause)) return lock;
    }
}

ShelfLock::ShelfLock(State state, int descriptor, std::error_code error)
    : state_(state), descriptor_(descriptor), error_(error) {}

ShelfLock::ShelfLock(ShelfLock&& other) noexcept
    : state_(other.state_),
      descriptor_(std::exchange(other.descriptor_, -1)),
      error_(other.error_) {}

ShelfLock& ShelfLock::operator=(ShelfLock&& other) noexcept {
    if (this != &other) {
        release();
        state_ = other.state_;
        descriptor_ = std::exchange(other.descriptor_, -1);
        error_ = other.error_;
    }
    return *this;
}

ShelfLock::~ShelfLock() {
    release();
}

void ShelfLock::release() {
    // Closing the only descriptor of the open file ends its flock.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

}  // namespace zanbo
