#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace zanbo {

// SQLite's own checks miss bytes changed inside a stored blob, so each response carries a CRC-32
// of its headers and body, and a kept conversion one of the headers, its name and its text,
// checked on every read.
std::int64_t responseChecksum(std::initializer_list<std::string_view> parts);

// A body's own CRC-32, which names the body a kept conversion was made of. In SQL:
// response_checksum(body).
inline std::int64_t bodyChecksum(std::string_view body) {
    return responseChecksum({body});
}

// The same as an SQL function of any number of blobs, so that a refresh checks and renews
// checksums without taking the body out.
void responseChecksumFunction(sqlite3_context* context, int count, sqlite3_value** arguments);

}  // namespace zanbo
