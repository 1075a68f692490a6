#include "cache/response_checksum.h"

#include <zlib.h>

namespace zanbo {
namespace {

uLong extended(uLong crc, std::string_view part) {
    // zlib takes a null buffer as a request for the initial value, and SQLite gives one for an
    // empty blob.
    if (part.empty()) return crc;
    return crc32_z(crc, reinterpret_cast<const Bytef*>(part.data()), part.size());
}

}  // namespace

std::int64_t responseChecksum(std::initializer_list<std::string_view> parts) {
    uLong crc = crc32_z(0L, nullptr, 0);
    for (const std::string_view part : parts) crc = extended(crc, part);
    return static_cast<std::int64_t>(crc);
}

void responseChecksumFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
    uLong crc = crc32_z(0L, nullptr, 0);
    for (int k = 0; k < count; ++k) {
        const void* bytes = sqlite3_value_blob(arguments[k]);
        const int size = sqlite3_value_bytes(arguments[k]);
        crc = extended(crc, bytes ? std::string_view(static_cast<const char*>(bytes),
                                                     static_cast<std::size_t>(size))
                                  : std::string_view());
    }
    sqlite3_result_int64(context, static_cast<std::int64_t>(crc));
}

}  // namespace zanbo
