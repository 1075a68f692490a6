#include "cache/response_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "cache/response_checksum.h"
#include "cache/sqlite_database.h"

namespace zanbo {
namespace {

// 2: each response carries a checksum; a file of an older version starts afresh.
constexpr int kSchemaVersion = 2;
// Another instance writing holds the lock for a moment only; a fetch must not wait longer.
constexpr int kBusyTimeoutMs = 200;
// Enough for one damaged file in a run; more means the folder itself is at fault.
constexpr int kMaxRecoveries = 1;
// A write per hit would cost more than the hit itself.
constexpr std::size_t kTouchBatch = 64;

constexpr char kSchema[] = R"sql(
CREATE TABLE responses(
    url TEXT PRIMARY KEY,
    status INTEGER NOT NULL,
    referer TEXT,
    requested INTEGER NOT NULL,
    received INTEGER NOT NULL,
    last_used INTEGER NOT NULL,
    size INTEGER NOT NULL,
    headers BLOB NOT NULL,
    body BLOB NOT NULL,
    checksum INTEGER NOT NULL
);
CREATE INDEX responses_by_use ON responses(last_used);
CREATE TABLE usage(id INTEGER PRIMARY KEY CHECK (id = 0), bytes INTEGER NOT NULL);
INSERT INTO usage VALUES (0, 0);
CREATE TRIGGER responses_added AFTER INSERT ON responses
    BEGIN UPDATE usage SET bytes = bytes + new.size; END;
CREATE TRIGGER responses_removed AFTER DELETE ON responses
    BEGIN UPDATE usage SET bytes = bytes - old.size; END;
CREATE TRIGGER responses_replaced AFTER UPDATE OF size ON responses
    BEGIN UPDATE usage SET bytes = bytes - old.size + new.size; END;
)sql";

std::int64_t microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t toSeconds(HttpTime time) {
    return time.time_since_epoch().count();
}

HttpTime fromSeconds(std::int64_t seconds) {
    return HttpTime(std::chrono::seconds(seconds));
}

// Room for SQLite's own pages and the index beside what is stored.
std::int64_t budget(std::uint64_t maxBytes) {
    return static_cast<std::int64_t>(maxBytes - maxBytes / 8);
}

std::int64_t storedSize(const std::string& url, const std::string& headers,
                        const CachedResponse& response) {
    return static_cast<std::int64_t>(url.size() + headers.size() + response.body.size());
}

bool isDamage(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Faults of the folder or file that trying again in this run will not mend.
bool isLasting(int code) {
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM ||
           code == SQLITE_IOERR || code == SQLITE_AUTH;
}

// The file is made by us, readable by its owner only, before SQLite opens it; SQLite gives its
// journal files the same mode.
bool createPrivateFile(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

}  // namespace

ResponseCache::ResponseCache(std::filesystem::path directory, std::uint64_t maxBytes,
                             std::function<void()> onUnusable)
    : directory_(std::move(directory)), maxBytes_(maxBytes), onUnusable_(std::move(onUnusable)) {}

ResponseCache::~ResponseCache() {
    flushTouches();
}

template <typename Work>
void ResponseCache::withDatabase(Connection& connection, Work work) {
    std::lock_guard lock(connection.mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int generation = 0;
        {
            std::lock_guard state(stateMutex_);
            if (disabled_) return;
            generation = generation_;
        }
        try {
            if (!connection.database || connection.generation != generation) {
                connection.database.reset();
                connection.database = open();
                connection.generation = generation;
            }
            work(*connection.database);
            return;
        } catch (const SqliteError& error) {
            if (error.code == SQLITE_FULL) {
                // Still full once room was made: the disk itself is.
                std::lock_guard state(stateMutex_);
                reportUnusable();
            }
            if (!isDamage(error.code) && !isLasting(error.code)) return;  // busy, full: skipped
            connection.database.reset();
            std::lock_guard state(stateMutex_);
            if (isDamage(error.code) && generation != generation_) continue;  // already mended
            if (isDamage(error.code) && recoveries_ < kMaxRecoveries) {
                ++recoveries_;
                moveDamagedFileAside();
                ++generation_;
                continue;
            }
            disabled_ = true;
            reportUnusable();
            return;
        } catch (const std::exception&) {
            connection.database.reset();
            std::lock_guard state(stateMutex_);
            disabled_ = true;
            reportUnusable();
            return;
        }
    }
}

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
            database->get(), "response_checksum", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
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
    // Only a new or outdated file needs the write lock here, so a reader opens beside a writer.
    if (database->queryInteger("PRAGMA user_version") != kSchemaVersion) {
        SqliteTransaction transaction(*database);
        const std::int64_t version = database->queryInteger("PRAGMA user_version");
        if (version != kSchemaVersion) {
            if (version != 0) {
                database->execute("DROP TABLE IF EXISTS responses; DROP TABLE IF EXISTS usage;");
            }
            database->execute(kSchema);
            database->execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        }
        transaction.commit();
    }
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

std::optional<CachedResponse> ResponseCache::lookup(const std::string& url,
                                                    std::string_view referer) {
    using Kind = QueuedResponses::Pending::Kind;
    const std::optional<QueuedResponses::Pending> pending = queued_.find(url);
    if (!pending) return lookupStored(url, referer);
    switch (pending->kind) {
        case Kind::Removed:
            return std::nullopt;
        case Kind::Stored:
            if (pending->referer && *pending->referer != referer) return std::nullopt;
            return *pending->response;
        case Kind::Refreshed:
            break;
    }
    std::optional<CachedResponse> found = lookupStored(url, referer);
    if (found) {
        found->headers = pending->headers;
        found->times = pending->times;
    }
    return found;
}

std::optional<CachedResponse> ResponseCache::lookupStored(const std::string& url,
                                                          std::string_view referer) {
    std::optional<CachedResponse> found;
    bool damaged = false;
    withDatabase(reader_, [&](SqliteDatabase& database) {
        const KeptStatement select = database.kept(
            "SELECT status, referer, requested, received, headers, body, checksum "
            "FROM responses WHERE url = ?");
        select->bind(1, url);
        if (!select->step()) return;
        if (!select->isNull(1) && select->text(1) != referer) return;
        if (responseChecksum(select->blob(4), select->blob(5)) != select->integer(6)) {
            damaged = true;
            return;
        }
        CachedResponse response;
        response.status = static_cast<int>(select->integer(0));
        response.times = {fromSeconds(select->integer(2)), fromSeconds(select->integer(3))};
        response.headers = ResponseHeaders::parse(select->text(4));
        response.body = select->text(5);
        found = std::move(response);
    });
    // Served from now on it would stay wrong until it expired: fetched as if never stored.
    if (damaged) remove(url);
    return found;
}

bool ResponseCache::touch(const std::string& url) {
    std::lock_guard lock(touchMutex_);
    pendingTouches_.emplace_back(url, microsecondsNow());
    return pendingTouches_.size() >= kTouchBatch;
}

void ResponseCache::flushTouches() {
    withDatabase(writer_, [&](SqliteDatabase& database) {
        SqliteTransaction transaction(database);
        writeTouches(database);
        transaction.commit();
    });
}

void ResponseCache::writeTouches(SqliteDatabase& database) {
    std::vector<std::pair<std::string, std::int64_t>> touches;
    {
        std::lock_guard lock(touchMutex_);
        touches.swap(pendingTouches_);
    }
    if (touches.empty()) return;
    const KeptStatement update =
        database.kept("UPDATE responses SET last_used = max(last_used, ?) WHERE url = ?");
    for (const auto& [url, time] : touches) {
        update->reset();
        update->bind(1, time).bind(2, url).run();
    }
}

void ResponseCache::evictDownTo(SqliteDatabase& database, std::int64_t bytes) {
    const KeptStatement storedBytes = database.kept("SELECT bytes FROM usage");
    const KeptStatement evict = database.kept(
        "DELETE FROM responses WHERE url = "
        "(SELECT url FROM responses ORDER BY last_used LIMIT 1)");
    while (true) {
        storedBytes->reset();
        if (!storedBytes->step() || storedBytes->integer(0) <= bytes) return;
        evict->reset();
        evict->run();
        if (database.changes() == 0) return;
    }
}

bool ResponseCache::fits(const std::string& url, const CachedResponse& response) const {
    return storedSize(url, response.headers.serialize(), response) <= budget(maxBytes_);
}

void ResponseCache::store(const std::string& url, std::string_view referer,
                          const CachedResponse& response) {
    const std::string headers = response.headers.serialize();
    const std::int64_t size = storedSize(url, headers, response);
    const std::int64_t budget = zanbo::budget(maxBytes_);
    if (size > budget) {
        remove(url);
        return;
    }
    const std::optional<bool> keepReferer = variesOnReferer(response.headers);
    withDatabase(writer_, [&](SqliteDatabase& database) {
        const auto write = [&](std::int64_t room) {
            SqliteTransaction transaction(database);
            database.kept("DELETE FROM responses WHERE url = ?")->bind(1, url).run();
            writeTouches(database);
            evictDownTo(database, room);
            const KeptStatement insert = database.kept(
                "INSERT INTO responses "
                "(url, status, referer, requested, received, last_used, size, headers, body, "
                "checksum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert->bind(1, url).bind(2, static_cast<std::int64_t>(response.status));
            if (keepReferer.value_or(false)) {
                insert->bind(3, referer);
            } else {
                insert->bindNull(3);
            }
            insert->bind(4, toSeconds(response.times.requested))
                .bind(5, toSeconds(response.times.received))
                .bind(6, microsecondsNow())
                .bind(7, size)
                .bindBlob(8, headers)
                .bindBlob(9, response.body)
                .bind(10, responseChecksum(headers, response.body))
                .run();
            transaction.commit();
        };
        try {
            write(budget - size);
        } catch (const SqliteError& error) {
            if (error.code != SQLITE_FULL) throw;
            // The file's pages hold more than the count of stored bytes says: make more room.
            write((budget - size) / 2);
        }
    });
}

void ResponseCache::refresh(const std::string& url, const ResponseHeaders& headers,
                            const ResponseTimes& times) {
    const std::string serializedHeaders = headers.serialize();
    withDatabase(writer_, [&](SqliteDatabase& database) {
        SqliteTransaction transaction(database);
        // A body damaged since it was read must not get a checksum that vouches for it.
        database
            .kept(
                "DELETE FROM responses WHERE url = ? "
                "AND checksum != response_checksum(headers, body)")
            ->bind(1, url)
            .run();
        database
            .kept(
                "UPDATE responses SET headers = ?1, requested = ?2, received = ?3, last_used = ?4, "
                "size = length(CAST(url AS BLOB)) + length(?1) + length(body), "
                "checksum = response_checksum(?1, body) WHERE url = ?5")
            ->bindBlob(1, serializedHeaders)
            .bind(2, toSeconds(times.requested))
            .bind(3, toSeconds(times.received))
            .bind(4, microsecondsNow())
            .bind(5, url)
            .run();
        transaction.commit();
    });
}

void ResponseCache::remove(const std::string& url) {
    withDatabase(writer_, [&](SqliteDatabase& database) {
        database.kept("DELETE FROM responses WHERE url = ?")->bind(1, url).run();
    });
}

}  // namespace zanbo
