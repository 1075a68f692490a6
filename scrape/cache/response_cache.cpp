/*
 * Keeps HTTP responses in one SQLite file, with a reader and a writer connection each behind its
 * own lock, plus one state lock for disabling, recovery and the file generation. Every file access
 * goes through withDatabase, which opens or reopens the connection and runs the work. It then
 * turns a SQLite error into a skip, a single move of a damaged file aside, or disabling the cache.
 * Lookups consult the queued writes first, then the file, and check a stored checksum before
 * trusting a row. Uses are batched in memory and written inside the next write transaction, and
 * writes evict the least recently used rows until the usage total fits the budget.
 */
#include "cache/response_cache.h"

#include <chrono>

#include "cache/response_checksum.h"
#include "sqlite/sqlite_database.h"

namespace zanbo {
namespace {

// Enough for one damaged file in a run; more means the folder itself is at fault.
constexpr int kMaxRecoveries = 1;
// A write per hit would cost more than the hit itself.
constexpr std::size_t kTouchBatch = 64;

// Wall-clock microseconds since the epoch, used for last_used; the requested and received times
// are stored through toSeconds.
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
    // Seven eighths of the limit, with the division rounding down: a limit of 1000 gives 1000 -
    // 125 = 875.
    return static_cast<std::int64_t>(maxBytes - maxBytes / 8);
}

std::int64_t storedSize(const std::string& url, const std::string& headers,
                        const CachedResponse& response) {
    // Counts only the URL, the serialized headers and the body. A kept conversion is added later
    // by the SQL in refresh and keepConversion.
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

}  // namespace

ResponseCache::ResponseCache(std::filesystem::path directory, std::uint64_t maxBytes,
                             std::function<void()> onUnusable)
    : directory_(std::move(directory)), maxBytes_(maxBytes), onUnusable_(std::move(onUnusable)) {}

ResponseCache::~ResponseCache() {
    flushTouches();
}

template <typename Work>
void ResponseCache::withDatabase(Connection& connection, Work work) {
    // The connection's lock is held for the whole call, so work on one connection runs one call at
    // a time. The state lock is taken only briefly, to read or change disabled_, generation_ and
    // recoveries_.
    std::lock_guard lock(connection.mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int generation = 0;
        {
            std::lock_guard state(stateMutex_);
            // Once the cache is disabled, every call returns here without touching the file, which
            // reads as a miss or a skipped write.
            if (disabled_) return;
            generation = generation_;
        }
        try {
            // A connection opened before a damaged file was moved aside carries an older
            // generation, so it is reopened on the new file.
            if (!connection.database || connection.generation != generation) {
                connection.database.reset();
                connection.database = open();
                connection.generation = generation;
            }
            work(*connection.database);
            return;
        } catch (const SqliteError& error) {
            // A full disk is reported but does not disable the cache. The write is skipped, and
            // later writes are tried again.
            if (error.code == SQLITE_FULL) {
                // Still full once room was made: the disk itself is.
                std::lock_guard state(stateMutex_);
                reportUnusable();
            }
            // Busy and other passing errors keep the open connection and simply skip this work.
            if (!isDamage(error.code) && !isLasting(error.code)) return;  // busy, full: skipped
            connection.database.reset();
            std::lock_guard state(stateMutex_);
            // If another thread already moved the file aside after this try read the generation,
            // the retry uses the new file without counting a recovery.
            if (isDamage(error.code) && generation != generation_) continue;  // already mended
            // Only the first damaged file in a run is mended. A second one, or any lasting fault,
            // disables the cache for the rest of the run.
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

std::optional<CachedResponse> ResponseCache::lookup(const std::string& url,
                                                    std::string_view referer,
                                                    std::string_view conversionName) {
    using Kind = QueuedResponses::Pending::Kind;
    // The queued view comes before the file: a queued removal hides the stored row, and a queued
    // store answers from memory, checked only against its Referer.
    const std::optional<QueuedResponses::Pending> pending = queued_.find(url);
    if (!pending) return lookupStored(url, referer, conversionName);
    switch (pending->kind) {
        case Kind::Removed:
            return std::nullopt;
        case Kind::Stored:
            // A queued store with no referer answers any Referer.
            if (pending->referer && *pending->referer != referer) return std::nullopt;
            return *pending->response;
        case Kind::Refreshed:
            break;
    }
    // A queued refresh is laid over whatever the file holds for url.
    std::optional<CachedResponse> found = lookupStored(url, referer, conversionName);
    // A queued refresh that changes how the body decodes drops the kept conversion: the body is
    // wanted instead.
    if (found && found->conversion && !decodesAlike(found->headers, pending->headers)) {
        // Read again with no conversion name: NULL compares as not equal to the stored name, so
        // the body comes back instead.
        found = lookupStored(url, referer, {});
    }
    // With no row in the file, the refresh has nothing to apply to and the lookup misses.
    if (found) {
        found->headers = pending->headers;
        found->times = pending->times;
    }
    return found;
}

std::optional<CachedResponse> ResponseCache::lookupStored(const std::string& url,
                                                          std::string_view referer,
                                                          std::string_view conversionName) {
    std::optional<CachedResponse> found;
    bool damaged = false;
    // If the cache is disabled or the read fails, found stays empty and the lookup is a miss.
    withDatabase(reader_, [&](SqliteDatabase& database) {
        // The body's pages are read only when no conversion stands in for it.
        const KeptStatement select = database.kept(
            "SELECT status, referer, requested, received, checksum, conversion_checksum, headers, "
            "conversion_name = ?2, CASE WHEN conversion_name = ?2 THEN conversion END, "
            "CASE WHEN conversion_name = ?2 THEN NULL ELSE body END "
            "FROM responses WHERE url = ?1");
        select->bind(1, url);
        // An empty name binds NULL, and conversion_name = NULL is never true, so column 7 is not 1
        // and the body's pages are read.
        if (conversionName.empty()) {
            select->bindNull(2);
        } else {
            select->bindBlob(2, conversionName);
        }
        if (!select->step()) return;
        // A stored referer means the row answers only requests with that same Referer.
        if (!select->isNull(1) && select->text(1) != referer) return;
        const bool converted = select->integer(7) == 1;
        // The checksum is taken over exactly the bytes read: headers, name and conversion when
        // converted, otherwise headers and body. Each is compared with the checksum written
        // alongside those columns.
        const std::int64_t checksum =
            converted ? responseChecksum({select->blob(6), conversionName, select->blob(8)})
                      : responseChecksum({select->blob(6), select->blob(9)});
        if (checksum != select->integer(converted ? 5 : 4)) {
            damaged = true;
            return;
        }
        CachedResponse response;
        response.status = static_cast<int>(select->integer(0));
        response.times = {fromSeconds(select->integer(2)), fromSeconds(select->integer(3))};
        response.headers = ResponseHeaders::parse(select->text(6));
        if (converted) {
            response.conversion =
                KeptConversion{std::string(conversionName), std::string(select->blob(8))};
        } else {
            response.body = select->blob(9);
        }
        found = std::move(response);
    });
    // Served from now on it would stay wrong until it expired: fetched as if never stored.
    if (damaged) remove(url);
    return found;
}

// Only records the use in memory. It returns true at 64 pending uses, and on every later call
// until they are written.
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
        // Swapped out under the touch lock, so uses noted meanwhile wait for the next batch. If
        // the transaction then fails, these uses are not written again.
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
    // Deletes the least recently used row, one at a time, until the trigger-kept total is at most
    // bytes. It also stops when a delete changes nothing, so an empty table ends the loop. For
    // example, with a target of 775 and usage of 800, removing the oldest 50-byte row leaves 750
    // and ends the loop.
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
    // A response larger than the whole budget is not kept, and any older copy is removed so that
    // it is not served instead.
    if (size > budget) {
        remove(url);
        return;
    }
    // Only an explicit true from variesOnReferer stores the Referer; otherwise the row answers
    // every Referer.
    const std::optional<bool> keepReferer = variesOnReferer(response.headers);
    withDatabase(writer_, [&](SqliteDatabase& database) {
        // room is the usage left for other rows. The old row for url is deleted first so its size
        // is not counted twice, and pending uses are written before eviction so that eviction goes
        // by current use.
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
                .bind(10, responseChecksum({headers, response.body}))
                .run();
            transaction.commit();
        };
        try {
            // With a budget of 875 and a size of 100, the first try evicts down to 775. If the
            // file is full anyway, the retry evicts down to 387.
            write(budget - size);
        } catch (const SqliteError& error) {
            // Other errors, and a second SQLITE_FULL, reach withDatabase, which skips, recovers or
            // disables.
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
        // What was damaged since it was read must not get a checksum that vouches for it.
        database
            .kept(
                "DELETE FROM responses WHERE url = ? "
                "AND (checksum != response_checksum(headers, body) OR (conversion IS NOT NULL "
                "AND conversion_checksum != response_checksum(headers, conversion_name, "
                "conversion)))")
            ->bind(1, url)
            .run();
        // The conversion stays only if the row has one and its old headers decode like the new
        // ones.
        bool keepsConversion = false;
        {
            const KeptStatement stored = database.kept(
                "SELECT headers FROM responses WHERE url = ? AND conversion IS NOT NULL");
            stored->bind(1, url);
            keepsConversion =
                stored->step() && decodesAlike(ResponseHeaders::parse(stored->text(0)), headers);
        }
        // ?6, bound as 0 or 1, picks in SQL. False nulls the name, the conversion and its
        // checksum. Size and checksum are recomputed from the new headers, so the size trigger
        // corrects the usage total.
        database
            .kept(
                "UPDATE responses SET headers = ?1, requested = ?2, received = ?3, last_used = ?4, "
                "conversion_name = CASE WHEN ?6 THEN conversion_name END, "
                "conversion = CASE WHEN ?6 THEN conversion END, "
                "size = length(CAST(url AS BLOB)) + length(?1) + length(body) + "
                "CASE WHEN ?6 THEN length(conversion_name) + length(conversion) ELSE 0 END, "
                "checksum = response_checksum(?1, body), "
                "conversion_checksum = CASE WHEN ?6 THEN "
                "response_checksum(?1, conversion_name, conversion) END "
                "WHERE url = ?5")
            ->bindBlob(1, serializedHeaders)
            .bind(2, toSeconds(times.requested))
            .bind(3, toSeconds(times.received))
            .bind(4, microsecondsNow())
            .bind(5, url)
            .bind(6, std::int64_t{keepsConversion})
            .run();
        transaction.commit();
    });
}

void ResponseCache::keepConversion(const std::string& url, std::int64_t bodyChecksum,
                                   const KeptConversion& conversion) {
    // Only the conversion's own bytes are compared with the budget here.
    const auto size = static_cast<std::int64_t>(conversion.name.size() + conversion.text.size());
    if (size > budget(maxBytes_)) return;
    withDatabase(writer_, [&](SqliteDatabase& database) {
        // Room is made only where the conversion is kept; its response was just used.
        const auto write = [&](std::int64_t roomFirst) {
            SqliteTransaction transaction(database);
            writeTouches(database);
            if (roomFirst > 0) evictDownTo(database, budget(maxBytes_) - roomFirst);
            // The update matches only while the stored body's checksum equals bodyChecksum. A body
            // replaced since the caller read it gets no conversion made from the old one;
            // changes() is then 0 and nothing is evicted.
            database
                .kept(
                    "UPDATE responses SET conversion_name = ?1, conversion = ?2, "
                    "conversion_checksum = response_checksum(headers, ?1, ?2), "
                    "size = length(CAST(url AS BLOB)) + length(headers) + length(body) + "
                    "length(?1) + length(?2) "
                    "WHERE url = ?3 AND response_checksum(body) = ?4")
                ->bindBlob(1, conversion.name)
                .bindBlob(2, conversion.text)
                .bind(3, url)
                .bind(4, bodyChecksum)
                .run();
            if (database.changes() > 0) evictDownTo(database, budget(maxBytes_));
            transaction.commit();
        };
        try {
            write(0);
        } catch (const SqliteError& error) {
            if (error.code != SQLITE_FULL) throw;
            // The file's pages are all taken: make room as a store would, then try once more.
            try {
                // The retry first evicts down to the budget minus the conversion's size, then
                // updates.
                write(size);
            } catch (const SqliteError& again) {
                // Only a help to later runs: a file too full for it is not at fault.
                if (again.code != SQLITE_FULL) throw;
            }
        }
    });
}

void ResponseCache::remove(const std::string& url) {
    withDatabase(writer_, [&](SqliteDatabase& database) {
        // The delete fires the trigger that lowers usage; a url with no row changes nothing.
        database.kept("DELETE FROM responses WHERE url = ?")->bind(1, url).run();
    });
}

}  // namespace zanbo
