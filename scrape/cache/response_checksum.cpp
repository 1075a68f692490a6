#include "cache/response_checksum.h"

#include <zlib.h>

namespace zanbo {

std::int64_t responseChecksum(std::string_view headers, std::string_view body) {
    uLong crc = crc32_z(0L, nullptr, 0);
    for (const std::string_view part : {headers, body}) {
        // zlib takes a null buffer as a request for the initial value, and SQLite gives one for
        // an empty blob.
        if (!part.empty()) {
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(part.data()), part.size());
        }
    }
    return static_cast<std::int64_t>(crc);
}

void responseChecksumFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto blobOf = [](sqlite3_value* value) {
        const void* bytes = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        return bytes ? std::string_view(static_cast<const char*>(bytes),
                                        static_cast<std::size_t>(size))
                     : std::string_view();
    };
    sqlite3_result_int64(context, responseChecksum(blobOf(arguments[0]), blobOf(arguments[1])));
}

}  // namespace zanbo
