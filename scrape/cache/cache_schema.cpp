#include "cache/cache_schema.h"

#include <string>

#include "sqlite/sqlite_database.h"

namespace zanbo {
namespace {

// 2: each response carries a checksum. 3: and may carry what a fetch's caller made of its body,
// stored ahead of the body so that reading it leaves the body's pages alone.
constexpr int kSchemaVersion = 3;

constexpr char kSchema[] = R"sql(
CREATE TABLE responses(
    url TEXT PRIMARY KEY,
    status INTEGER NOT NULL,
    referer TEXT,
    requested INTEGER NOT NULL,
    received INTEGER NOT NULL,
    last_used INTEGER NOT NULL,
    size INTEGER NOT NULL,
    checksum INTEGER NOT NULL,
    conversion_checksum INTEGER,
    headers BLOB NOT NULL,
    conversion_name BLOB,
    conversion BLOB,
    body BLOB NOT NULL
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

}  // namespace

void prepareCacheSchema(SqliteDatabase& database) {
    // This first check runs outside any transaction, so an up-to-date file is only read. The
    // version is read again inside the transaction, because another instance may have prepared the
    // file between the two reads.
    if (database.queryInteger("PRAGMA user_version") == kSchemaVersion) return;
    SqliteTransaction transaction(database);
    const std::int64_t version = database.queryInteger("PRAGMA user_version");
    if (version == kSchemaVersion) return;
    // Version 0 is a file with no tables yet. Any other version has its tables dropped, so the
    // responses it held are lost rather than converted.
    if (version != 0) {
        database.execute("DROP TABLE IF EXISTS responses; DROP TABLE IF EXISTS usage;");
    }
    database.execute(kSchema);
    database.execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.commit();
}

}  // namespace zanbo
