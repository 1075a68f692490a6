#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zanbo::test {

// The response cache's file, opened beside the cache as another program or a stray write
// would. Each call opens and closes its own connection.

// The integer in the first column of the query's first row; -1 when it gives no row.
std::int64_t queryCacheFile(const std::filesystem::path& file, const std::string& sql);
// Runs the statements; false when one fails.
bool changeCacheFile(const std::filesystem::path& file, const std::string& sql);

}  // namespace zanbo::test
