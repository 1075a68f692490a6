#pragma once

#include <zlib.h>

#include <memory>
#include <string>
#include <string_view>

namespace zanbo::fuzzing {

struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};

// zlib's own reading of a body as gzip members, as the reference for the gzip reader: each
// member through inflate with gzip wrapping (which also checks the header CRC and the length),
// bytes after a member that do not begin another one appended unchanged. complete is false when
// zlib refused a member; the output then holds the members it accepted, and is capped at limit.
inline std::string zlibGunzip(std::string_view body, std::size_t limit, bool& complete) {
    complete = false;
    std::string out;
    std::unique_ptr<z_stream, InflateEnd> stream(new z_stream{});
    if (inflateInit2(stream.get(), 16 + MAX_WBITS) != Z_OK) return out;
    std::size_t position = 0;
    std::string member;
    for (;;) {
        stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + position));
        stream->avail_in = static_cast<uInt>(body.size() - position);
        member.clear();
        for (;;) {
            char chunk[16384];
            stream->next_out = reinterpret_cast<Bytef*>(chunk);
            stream->avail_out = sizeof chunk;
            const int status = inflate(stream.get(), Z_NO_FLUSH);
            const std::size_t produced = sizeof chunk - stream->avail_out;
            member.append(chunk, produced);
            if (out.size() + member.size() > limit) return out;
            if (status == Z_STREAM_END) break;
            if (status != Z_OK && status != Z_BUF_ERROR) return out;
            if (produced == 0 && stream->avail_in == 0) return out;
        }
        out += member;
        position = body.size() - stream->avail_in;
        const std::string_view rest = body.substr(position);
        if (rest.size() >= 2 && rest[0] == '\x1F' && rest[1] == '\x8B') {
            inflateReset(stream.get());
            continue;
        }
        out += rest;
        complete = out.size() <= limit;
        return out;
    }
}

}  // namespace zanbo::fuzzing
