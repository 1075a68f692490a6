#include "shelf/shelf_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

namespace zanbo {
namespace {

bool writable(const std::filesystem::path& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The file is made by us, readable by its owner only, before SQLite opens it; SQLite gives its
// journal files the same mode.
bool createPrivateFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

// shelf.sqlite.damaged-20261213-140553, with a number added while that name is taken.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = file.string() + ".damaged-" + stamp;
    std::filesystem::path aside = base;
    for (int n = 2; pathExists(aside) || pathExists(aside.string() + "-wal"); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    return aside;
}

// Its write-ahead log goes along, as it may hold the latest chapters; the shared-memory index
// is rebuilt from the log and goes.
bool moveAside(const std::filesystem::path& file, const std::filesystem::path& aside) {
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error) return false;
    std::filesystem::rename(file.string() + "-wal", aside.string() + "-wal", error);
    std::filesystem::remove(file.string() + "-shm", error);
    return true;
}

ShelfOpening::Problem problemOf(int code) {
    switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ShelfOpening::Problem::Busy;
        case SQLITE_MISMATCH:
            return ShelfOpening::Problem::NewerRelease;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_FULL:
        case SQLITE_NOMEM:
        case SQLITE_IOERR:
            return ShelfOpening::Problem::NotWritable;
        default:
            return ShelfOpening::Problem::None;
    }
}

}  // namespace

ShelfOpening openShelf(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    if (!pathExists(folder)) {
        std::filesystem::create_directories(folder, error);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    // SQLite writes its log and index beside the file: a read-only folder is no place for the
    // shelf even when the file itself could be written.
    if (!writable(folder) || (pathExists(file) && !writable(file)) ||
        (!pathExists(file) && !createPrivateFile(file))) {
        return {.problem = ShelfOpening::Problem::NotWritable};
    }
    ShelfOpening opening;
    try {
        opening.store = std::make_unique<ShelfStore>(file);
        return opening;
    } catch (const SqliteError& failure) {
        if (const auto problem = problemOf(failure.code); problem != ShelfOpening::Problem::None) {
            return {.problem = problem};
        }
    }
    const std::filesystem::path aside = asideName(file);
    if (!moveAside(file, aside) || !createPrivateFile(file)) {
        return {.problem = ShelfOpening::Problem::NotWritable};
    }
    opening.movedAside = aside;
    try {
        opening.store = std::make_unique<ShelfStore>(file);
    } catch (const SqliteError& failure) {
        const auto problem = problemOf(failure.code);
        opening.problem =
            problem == ShelfOpening::Problem::None ? ShelfOpening::Problem::NotWritable : problem;
    }
    return opening;
}

}  // namespace zanbo
