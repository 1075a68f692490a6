#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zanbo::test {

// Raw deflate data of input, as zlib makes it.
std::string deflateRaw(std::string_view input);

struct GzipHeader {
    std::uint8_t method = 8;
    std::uint8_t flags = 0;  // the matching fields below are written for each flag set
    std::string extra;
    std::string fileName;
    std::string comment;
};

// One gzip member of input; crcAdjust is added to the stored CRC-32 to damage it.
std::string gzipMember(std::string_view input, const GzipHeader& header = {},
                       std::uint32_t crcAdjust = 0);

}  // namespace zanbo::test
