#pragma once

namespace zanbo {

class SqliteDatabase;

// Makes the file's tables what this program reads and writes; a file of another version starts
// afresh. Takes the write lock only when
// the file needs it, so a reader opens beside a writer.
void prepareCacheSchema(SqliteDatabase& database);

}  // namespace zanbo
