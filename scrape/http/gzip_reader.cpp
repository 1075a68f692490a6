/*
 * Inflates a body made of one or more gzip members into one string, bounded by an output limit.
 * readGzipMembers drives a MemberReader over the body: each readMember call skips the member's
 * header, inflates its raw deflate data into the shared output string while keeping a running
 * CRC-32, and checks that CRC against the trailer, leaving pos_ at the byte after the member.
 * Between members, readGzipMembers decides whether the next bytes start another member or are
 * copied as they stand.
 */
#include "http/gzip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

namespace zanbo {
namespace {

constexpr unsigned char kMagic1 = 0x1F;
constexpr unsigned char kMagic2 = 0x8B;
constexpr unsigned char kMethodDeflate = 8;
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagsReserved = 0xE0;
constexpr std::size_t kFixedHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;

// Deleter for the unique_ptr: inflateEnd releases zlib's internal state before the z_stream itself
// is freed.
struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};
using InflateStream = std::unique_ptr<z_stream, InflateEnd>;

InflateStream openRawInflate() {
    auto* stream = new z_stream{};
    // Negative window bits ask zlib for raw deflate with no wrapper of its own; the gzip framing
    // around it is read by MemberReader.
    if (inflateInit2(stream, -MAX_WBITS) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return InflateStream(stream);
}

class MemberReader {
public:
    MemberReader(std::string_view body, std::size_t limit, std::string& out)
        : body_(body), limit_(limit), out_(out) {}

    bool beginsMember(std::size_t at) const {
        // at never exceeds body_.size() here, since every step that moves pos_ checks what remains
        // first, so the subtraction cannot wrap.
        return body_.size() - at >= 2 && byte(at) == kMagic1 && byte(at + 1) == kMagic2;
    }

    // Reads the member at pos_; false on a data error or when the limit was reached.
    bool readMember() { return skipHeader() && inflateData() && checkTrailer(); }

    std::size_t position() const { return pos_; }
    void setPosition(std::size_t at) { pos_ = at; }

private:
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(body_[at]); }
    std::size_t remaining() const { return body_.size() - pos_; }

    bool skipBytes(std::size_t count) {
        if (remaining() < count) return false;
        pos_ += count;
        return true;
    }

    bool skipZeroTerminated() {
        const std::size_t zero = body_.find('\0', pos_);
        if (zero == std::string_view::npos) return false;
        pos_ = zero + 1;
        return true;
    }

    bool skipHeader() {
        if (remaining() < kFixedHeaderSize) return false;
        // Byte 2 holds the compression method and byte 3 the flags; bytes 4 to 9 are skipped
        // unread.
        const unsigned char method = byte(pos_ + 2);
        const unsigned char flags = byte(pos_ + 3);
        if (method != kMethodDeflate || (flags & kFlagsReserved) != 0) return false;
        pos_ += kFixedHeaderSize;
        if (flags & kFlagExtra) {
            if (remaining() < 2) return false;
            // The extra field's length is two bytes, low byte first, and the field itself follows
            // it.
            const std::size_t extraLength = byte(pos_) | (std::size_t{byte(pos_ + 1)} << 8);
            pos_ += 2;
            if (!skipBytes(extraLength)) return false;
        }
        if ((flags & kFlagName) && !skipZeroTerminated()) return false;
        if ((flags & kFlagComment) && !skipZeroTerminated()) return false;
        if ((flags & kFlagHeaderCrc) && !skipBytes(2)) return false;
        return true;
    }

    bool inflateData() {
        InflateStream stream = openRawInflate();
        if (!stream) return false;
        crc_ = crc32(0L, Z_NULL, 0);
        constexpr std::size_t kChunk = 64 * 1024;
        for (;;) {
            // avail_in is a uInt, so a body longer than UINT_MAX is fed in slices over several
            // turns of the loop.
            const std::size_t inputLeft = std::min<std::size_t>(remaining(), UINT_MAX);
            stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body_.data() + pos_));
            stream->avail_in = static_cast<uInt>(inputLeft);
            // out_ may already hold earlier members' output, so room is counted against the whole
            // string; once it is full the member ends with false and the caller keeps what is
            // there.
            const std::size_t room = limit_ - std::min(limit_, out_.size());
            if (room == 0) return false;
            const std::size_t grow = std::min(kChunk, room);
            const std::size_t before = out_.size();
            // Grows out_ by at most 64 KiB, lets inflate write straight into it, then shrinks it
            // to what was produced, so out_ never carries unwritten bytes between turns.
            out_.resize(before + grow);
            stream->next_out = reinterpret_cast<Bytef*>(out_.data() + before);
            stream->avail_out = static_cast<uInt>(grow);
            const int status = inflate(stream.get(), Z_NO_FLUSH);
            const std::size_t produced = grow - stream->avail_out;
            out_.resize(before + produced);
            crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(out_.data() + before),
                         static_cast<uInt>(produced));
            // Only consumed input moves pos_, so on Z_STREAM_END pos_ points at the trailer.
            pos_ += inputLeft - stream->avail_in;
            if (status == Z_STREAM_END) return true;
            // Z_BUF_ERROR only means this call could make no progress and the loop goes on; any
            // other status, such as Z_DATA_ERROR, ends the member.
            if (status != Z_OK && status != Z_BUF_ERROR) return false;
            // No progress with input left means the data ended inside the member.
            if (produced == 0 && stream->avail_in == 0) return false;
        }
    }

    bool checkTrailer() {
        if (remaining() < kTrailerSize) return false;
        // The stored CRC-32 is four bytes, low byte first; it covers only this member's output, as
        // crc_ was reset when its inflation began.
        const std::uint32_t stored =
            std::uint32_t{byte(pos_)} | std::uint32_t{byte(pos_ + 1)} << 8 |
            std::uint32_t{byte(pos_ + 2)} << 16 | std::uint32_t{byte(pos_ + 3)} << 24;
        pos_ += kTrailerSize;  // the length field is not compared
        return stored == static_cast<std::uint32_t>(crc_);
    }

    std::string_view body_;
    std::size_t limit_;
    std::string& out_;
    std::size_t pos_ = 0;
    uLong crc_ = 0;
};

}  // namespace

std::string readGzipMembers(std::string_view body, std::size_t outputLimit) {
    std::string out;
    MemberReader reader(body, outputLimit, out);
    // Example: an HTML body starting with "<" comes back as it is, cut to outputLimit.
    if (!reader.beginsMember(0)) {
        out.assign(body.substr(0, std::min(body.size(), outputLimit)));
        return out;
    }
    // A failing readMember ends the loop; out keeps everything inflated before the failure,
    // including part of the member that failed.
    while (reader.readMember()) {
        const std::size_t next = reader.position();
        if (next == body.size()) break;
        if (!reader.beginsMember(next)) {
            const std::size_t room = outputLimit - std::min(outputLimit, out.size());
            // Trailing bytes that do not start a member are copied raw, only as many as the limit
            // still allows.
            out.append(body.substr(next, room));
            break;
        }
    }
    return out;
}

}  // namespace zanbo
