#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zanbo {

struct SqliteClose {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A failed SQLite call, with its result code (SQLITE_BUSY, SQLITE_CORRUPT...).
struct SqliteError {
    int code;
};

// One prepared statement: bind, step through its rows, read columns. Reset for reuse by
// reset(). Failures throw SqliteError.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* database, std::string_view sql);

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, std::string_view text);
    // The bytes are not copied: they must outlive the statement's next reset.
    SqliteStatement& bindBlob(int index, std::string_view bytes);
    SqliteStatement& bindNull(int index);

    // True while a row is there to read.
    bool step();
    // Runs to the end, for statements without rows.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    // The column's bytes in place, valid until the next step or reset.
    std::string_view blob(int column) const;
    bool isNull(int column) const;

private:
    void check(int result) const;

    sqlite3* database_;
    std::unique_ptr<sqlite3_stmt, SqliteFinalize> statement_;
};

// One use of a statement that its database keeps prepared for the next use of the same SQL;
// reset when the use ends, so that it holds no lock in between.
class KeptStatement {
public:
    explicit KeptStatement(SqliteStatement& statement) : statement_(statement) {}
    ~KeptStatement() { statement_.reset(); }
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    SqliteStatement* operator->() const { return &statement_; }

private:
    SqliteStatement& statement_;
};

// An open database file. Failures throw SqliteError.
class SqliteDatabase {
public:
    // Opens or creates file for reading and writing.
    explicit SqliteDatabase(const std::filesystem::path& file);

    sqlite3* get() const { return database_.get(); }
    void execute(std::string_view sql);
    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(get(), sql); }
    // For statements run again and again: parsed once per connection.
    KeptStatement kept(std::string_view sql);
    // The first column of the first row of a query that yields one.
    std::int64_t queryInteger(std::string_view sql);
    std::int64_t changes() const { return sqlite3_changes64(get()); }
    // How long a statement waits for another connection's lock before it fails as busy.
    void setBusyTimeout(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<sqlite3, SqliteClose> database_;
    // Finalized before the connection closes.
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> keptStatements_;
};

// A transaction that rolls back unless committed.
class SqliteTransaction {
public:
    // immediate: takes the write lock at once, so it never has to be upgraded midway.
    explicit SqliteTransaction(SqliteDatabase& database, bool immediate = true);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& database_;
    bool open_ = true;
};

}  // namespace zanbo
