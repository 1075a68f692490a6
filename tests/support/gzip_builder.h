#pragma once

#include <cstddef>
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

// A gzip member of size copies of byte, made a piece at a time so that the caller never holds
// the inflated data.
std::string gzipOfRepeatedByte(char byte, std::size_t size);

}  // namespace zanbo::test
