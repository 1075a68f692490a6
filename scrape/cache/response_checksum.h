#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

namespace zanbo {

// SQLite's own checks miss bytes changed inside a stored blob, so each response carries a CRC-32
// of its headers and body, checked on every read.
std::int64_t responseChecksum(std::string_view headers, std::string_view body);

// The same as an SQL function of (headers, body), so that a refresh checks and renews it
// without taking the body out.
void responseChecksumFunction(sqlite3_context* context, int, sqlite3_value** arguments);

}  // namespace zanbo
