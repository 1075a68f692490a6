/*
 * Builds gzip and raw deflate data with zlib, so tests can feed a decoder ordinary, damaged or
 * unusual input. deflateRaw compresses in a single call. gzipMember writes the gzip header and
 * trailer by hand around that raw data, so the test chooses the flags, optional fields and stored
 * checksum. gzipOfRepeatedByte lets zlib write the whole member, feeding one mebibyte piece
 * repeatedly so a large inflated size needs little memory.
 */
#include "support/gzip_builder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace zanbo::test {
namespace {

// Writes the lowest byte first: value 0x1234 with bytes 2 gives 0x34, then 0x12.
void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string deflateRaw(std::string_view input) {
    z_stream stream{};
    // A negative window-bits value makes zlib write raw deflate with no wrapper. Memory level 9 is
    // zlib's highest.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives the largest size the output can take, so one Z_FINISH call is expected to
    // finish. Any other result throws.
    std::string out(deflateBound(&stream, input.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string gzipMember(std::string_view input, const GzipHeader& header, std::uint32_t crcAdjust) {
    std::string out{"\x1F\x8B"};
    out.push_back(static_cast<char>(header.method));
    out.push_back(static_cast<char>(header.flags));
    out.append(6, '\0');  // time, extra flags, operating system
    // Each optional field is written only when its flag bit is set: the extra field with a
    // two-byte length, then the zero-terminated name and comment, then two fixed bytes for flag
    // 0x02.
    if (header.flags & 0x04) {
        appendLittleEndian(out, static_cast<std::uint32_t>(header.extra.size()), 2);
        out += header.extra;
    }
    if (header.flags & 0x08) out += header.fileName + '\0';
    if (header.flags & 0x10) out += header.comment + '\0';
    if (header.flags & 0x02) out += "\xAB\xCD";
    out += deflateRaw(input);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
    // The adjustment wraps modulo 2^32: an adjust of 1 on a CRC of 0xFFFFFFFF stores 0.
    appendLittleEndian(out, crc + crcAdjust, 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(input.size()), 4);
    return out;
}

std::string gzipOfRepeatedByte(char byte, std::size_t size) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write the gzip header and trailer itself.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    const std::string piece(std::size_t{1} << 20, byte);
    std::string out;
    char buffer[65536];
    // Each round feeds at most one piece, and the round that reaches size finishes the stream. A
    // size of 2.5 MiB takes rounds of 1, 1 and 0.5 MiB.
    for (std::size_t done = 0; done < size; done += piece.size()) {
        const bool last = done + piece.size() >= size;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(std::min(piece.size(), size - done));
        // Output is drained 64 KiB at a time until deflate leaves buffer space free, which means
        // it has no more to give for this input.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

}  // namespace zanbo::test
