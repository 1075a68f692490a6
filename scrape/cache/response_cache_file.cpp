// Opening the cache's file, and moving a damaged one aside.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "cache/cache_schema.h"
#include "cache/response_cache.h"
#include "cache/response_checksum.h"
#include "sqlite/sqlite_database.h"

namespace zanbo {
namespace {

// Another instance writing holds the lock for a moment only; a fetch must not wait longer.
constexpr int kBusyTimeoutMs = 200;

// The file is made by us, readable by its owner only, before SQLite opens it; SQLite gives its
// journal files the same mode.
bool createPrivateFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

}  // namespace

std::unique_ptr<SqliteDatabase> ResponseCache::open() {
    std::error_code error;
    if (!std::filesystem::exists(directory_, error)) {
        std::filesystem::create_directories(directory_, error);
        std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, error);
    }
    const std::filesystem::path file = directory_ / kFileName;
    if (!createPrivateFile(file)) throw SqliteError{SQLITE_CANTOPEN};
    auto database = std::make_unique<SqliteDatabase>(file);
    sqlite3_busy_timeout(database->get(), kBusyTimeoutMs);
    if (sqlite3_create_function_v2(
            database->get(), "response_checksum", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            responseChecksumFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw SqliteError{SQLITE_ERROR};
    }
    database->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    const std::int64_t pageSize = database->queryInteger("PRAGMA page_size");
    if (pageSize > 0) {
        // The file itself never grows past the limit: a write that would is refused as full.
        database->execute("PRAGMA max_page_count=" +
                          std::to_string(std::max<std::uint64_t>(maxBytes_ / pageSize, 16)));
    }
    prepareCacheSchema(*database);
    return database;
}

void ResponseCache::reportUnusable() {
    if (reported_) return;
    reported_ = true;
    if (onUnusable_) onUnusable_();
}

// Called with the state lock held; connections still on the old file reopen at their next use.
void ResponseCache::moveDamagedFileAside() {
    const std::filesystem::path file = directory_ / kFileName;
    std::error_code ignored;
    std::filesystem::rename(file, directory_ / kDamagedFileName, ignored);
    for (const char* journal : {"-wal", "-shm"}) {
        std::filesystem::remove(file.string() + journal, ignored);
    }
}

}  // namespace zanbo
