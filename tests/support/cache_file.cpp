/*
 * Lets tests read or change a SQLite file directly, each call opening its own connection.
 * queryCacheFile returns column 0 of the first result row as an integer, or -1 when opening,
 * preparing or stepping gives no row. changeCacheFile runs the SQL through sqlite3_exec and
 * reports success. The unique_ptr deleters close the connection and finalize the statement on
 * every return path.
 */
#include "support/cache_file.h"

#include <sqlite3.h>

#include <memory>

namespace zanbo::test {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

Database opened(const std::filesystem::path& file) {
    sqlite3* database = nullptr;
    const int result = sqlite3_open(file.c_str(), &database);
    // sqlite3_open can hand back a connection even when it fails. Taking ownership before checking
    // the result makes sure that connection is closed in that case too.
    Database owned(database);
    return result == SQLITE_OK ? std::move(owned) : nullptr;
}

}  // namespace

std::int64_t queryCacheFile(const std::filesystem::path& file, const std::string& sql) {
    const Database database = opened(file);
    if (!database) return -1;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(database.get(), sql.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        return -1;
    }
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
    return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0)
                                                       : -1;
}

bool changeCacheFile(const std::filesystem::path& file, const std::string& sql) {
    const Database database = opened(file);
    return database &&
           sqlite3_exec(database.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace zanbo::test
