/*
 * Thin RAII wrappers over the SQLite C API. SqliteDatabase owns the connection and a cache of
 * prepared statements keyed by their SQL, and SqliteStatement owns one prepared statement.
 * SqliteTransaction issues BEGIN and COMMIT through that cache and rolls back in its destructor
 * unless commit finished. Checked failures throw SqliteError carrying a primary result code.
 */
#include "sqlite/sqlite_database.h"

namespace zanbo {

SqliteStatement::SqliteStatement(sqlite3* database, std::string_view sql) : database_(database) {
    sqlite3_stmt* raw = nullptr;
    const int result =
        sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Ownership is taken before the check so that, when check throws, the already-built member
    // finalizes whatever was prepared.
    statement_.reset(raw);
    check(result);
}

void SqliteStatement::check(int result) const {
    if (result != SQLITE_OK) throw SqliteError{result};
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end right after binding.
    check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
    // A zero-length blob still has to be a blob, not NULL.
    static const char kEmpty = 0;
    check(sqlite3_bind_blob64(statement_.get(), index, bytes.empty() ? &kEmpty : bytes.data(),
                              bytes.size(), SQLITE_STATIC));
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(statement_.get(), index));
    return *this;
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // The statement's own code says more than the step's since 3.7.15, but step gives it too.
    throw SqliteError{sqlite3_extended_errcode(database_) & 0xFF};
}

void SqliteStatement::run() {
    while (step()) {
    }
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_.get());
    // Because bindings are cleared, a parameter left unbound on the next use is NULL rather than
    // the previous value.
    sqlite3_clear_bindings(statement_.get());
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

std::string SqliteStatement::text(int column) const {
    return std::string(blob(column));
}

// A NULL column and a zero-length blob both give an empty view; the pointer is fetched before the
// size, as SQLite requires when a conversion takes place.
std::string_view SqliteStatement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_.get(), column);
    const int size = sqlite3_column_bytes(statement_.get(), column);
    return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string_view();
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    // NOMUTEX: each connection is used under the cache's own lock.
    const int result =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the check because sqlite3_open_v2 can hand back a handle even on failure, and
    // that handle must still be closed.
    database_.reset(raw);
    if (result != SQLITE_OK) throw SqliteError{result};
    sqlite3_extended_result_codes(raw, 0);
}

void SqliteDatabase::execute(std::string_view sql) {
    // The copy makes the SQL NUL-terminated, which sqlite3_exec needs and a string_view does not
    // promise; exec runs every statement in the text.
    const std::string statements(sql);
    const int result = sqlite3_exec(get(), statements.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) throw SqliteError{result};
}

void SqliteDatabase::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(get(), static_cast<int>(timeout.count()));
}

KeptStatement SqliteDatabase::kept(std::string_view sql) {
    // Entries are held by unique_ptr so the reference inside a KeptStatement stays valid when the
    // map rehashes.
    auto found = keptStatements_.find(std::string(sql));
    if (found == keptStatements_.end()) {
        auto statement = std::make_unique<SqliteStatement>(get(), sql);
        found = keptStatements_.emplace(std::string(sql), std::move(statement)).first;
    }
    return KeptStatement(*found->second);
}

std::int64_t SqliteDatabase::queryInteger(std::string_view sql) {
    SqliteStatement statement = prepare(sql);
    // Gives zero when the query yields no row.
    return statement.step() ? statement.integer(0) : 0;
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database, bool immediate)
    : database_(database) {
    database_.kept(immediate ? "BEGIN IMMEDIATE" : "BEGIN")->run();
}

SqliteTransaction::~SqliteTransaction() {
    // Uses sqlite3_exec and ignores its result so that the destructor cannot throw.
    if (open_) sqlite3_exec(database_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    // If COMMIT throws, open_ stays true and the destructor rolls back.
    database_.kept("COMMIT")->run();
    open_ = false;
}

}  // namespace zanbo
