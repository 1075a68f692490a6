#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/queued_responses.h"
#include "http/cache_rules.h"
#include "http/response_headers.h"

namespace zanbo {

class SqliteDatabase;

// The responses kept for later runs, in one SQLite file in a folder of their own, shared by
// every instance of the program. Safe to use from several threads. It never fails its caller:
// a cache that cannot be opened, is locked, read-only, full or damaged behaves as an empty one
// that keeps nothing; a damaged file is moved aside and a new one made.
class ResponseCache {
public:
    static constexpr char kFileName[] = "responses.sqlite";
    // The old file's name once moved aside; a later one replaces it.
    static constexpr char kDamagedFileName[] = "responses.sqlite.damaged";

    // Nothing is touched until the first call. onUnusable is called once, on the thread that
    // finds it, when the file cannot be opened or a write fails for lack of room or rights.
    ResponseCache(std::filesystem::path directory, std::uint64_t maxBytes,
                  std::function<void()> onUnusable = {});
    ~ResponseCache();
    ResponseCache(const ResponseCache&) = delete;
    ResponseCache& operator=(const ResponseCache&) = delete;

    // The stored response for url that may answer a request with this Referer, counting the
    // writes queued by the *Later calls that are not made yet. Reads never wait for a write in
    // progress. With a conversion name, a conversion kept under that name comes in place of the
    // body, which is then left empty; without, no conversion comes.
    std::optional<CachedResponse> lookup(const std::string& url, std::string_view referer,
                                         std::string_view conversionName = {});
    // Notes that the response for url was just used, so that it is evicted last. Uses are
    // written in batches, by flushTouches, before any eviction and when the cache goes; true
    // once a batch is full, so that the caller may have it written where a write does no harm.
    bool touch(const std::string& url);
    void flushTouches();
    // Keeps response for url, replacing what was there, evicting the least recently used
    // responses to stay within the size limit. referer is kept when the response varies on it.
    void store(const std::string& url, std::string_view referer, const CachedResponse& response);
    // After a 304: the stored response for url gets these headers and times. Its kept
    // conversion stays while the headers still say the body is decoded the same way.
    void refresh(const std::string& url, const ResponseHeaders& headers,
                 const ResponseTimes& times);
    void remove(const std::string& url);
    // Keeps conversion beside the stored response for url, in place of any earlier one, while
    // that response's body is still the one with this bodyChecksum; nothing where it is not.
    // Evicts other responses to make room, like store.
    void keepConversion(const std::string& url, std::int64_t bodyChecksum,
                        const KeptConversion& conversion);

    // The same three writes, seen by every lookup at once but made by the returned write, on a
    // thread where it does no harm; the writes must be made in the order they were asked for.
    std::function<void()> storeLater(const std::string& url, std::string_view referer,
                                     CachedResponse response);
    std::function<void()> refreshLater(const std::string& url, const ResponseHeaders& headers,
                                       const ResponseTimes& times);
    std::function<void()> removeLater(const std::string& url);
    // The same for keepConversion, except that lookups see the kept conversion only once it is
    // written: until then, the caller converts again.
    std::function<void()> keepConversionLater(const std::string& url, std::int64_t bodyChecksum,
                                              KeptConversion conversion);

private:
    // One connection to the file with its lock: reads and writes each have their own, so that
    // a read goes on beside a write (the file is in WAL mode).
    struct Connection {
        std::mutex mutex;
        std::unique_ptr<SqliteDatabase> database;
        // The file it has open; a damaged file moved aside makes it open the new one.
        int generation = -1;
    };

    template <typename Work>
    void withDatabase(Connection& connection, Work work);
    std::unique_ptr<SqliteDatabase> open();
    void moveDamagedFileAside();
    void evictDownTo(SqliteDatabase& database, std::int64_t bytes);
    // Writes the uses noted so far; inside the caller's transaction when it has one.
    void writeTouches(SqliteDatabase& database);
    std::optional<CachedResponse> lookupStored(const std::string& url, std::string_view referer,
                                               std::string_view conversionName);
    // The write, then the queued view of url forgets it unless a later one is queued.
    std::function<void()> writeThenForget(const std::string& url, std::uint64_t ticket,
                                          std::function<void()> write);
    // What store keeps for url, within the room the file has.
    bool fits(const std::string& url, const CachedResponse& response) const;
    // Called with the state lock held.
    void reportUnusable();

    const std::filesystem::path directory_;
    const std::uint64_t maxBytes_;
    const std::function<void()> onUnusable_;
    bool reported_ = false;
    QueuedResponses queued_;
    Connection reader_;
    Connection writer_;
    std::mutex touchMutex_;
    // Address and time of each use not yet written.
    std::vector<std::pair<std::string, std::int64_t>> pendingTouches_;
    std::mutex stateMutex_;
    bool disabled_ = false;
    int recoveries_ = 0;
    int generation_ = 0;
};

}  // namespace zanbo
