// The gzip reader against zlib. Half the inputs are gzip bodies that zlib itself writes from
// the input's pieces (with or without name, comment, extra field and header CRC, one to three
// members, bytes after them): the reader must give back exactly those pieces, and a prefix of
// them under a smaller output limit. The other half are read as they come and compared with
// zlib's own gunzip wherever zlib accepts every member.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/gzip_reader.h"
#include "zlib_gunzip.h"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 20;

struct DeflateEnd {
    void operator()(z_stream* stream) const {
        deflateEnd(stream);
        delete stream;
    }
};

std::string cString(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(40);
    std::erase(text, '\0');
    return text;
}

// One gzip member of payload as zlib writes it, with header fields from input.
std::string zlibMember(FuzzedDataProvider& input, const std::string& payload) {
    std::unique_ptr<z_stream, DeflateEnd> stream(new z_stream{});
    const int level = input.ConsumeIntegralInRange(0, 9);
    const int strategy =
        input.PickValueInArray({Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED});
    if (deflateInit2(stream.get(), level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy) != Z_OK) {
        abort();
    }
    std::string name = cString(input), comment = cString(input);
    std::string extra = input.ConsumeRandomLengthString(40);
    gz_header header{};
    header.time = input.ConsumeIntegral<uLong>();
    header.os = input.ConsumeIntegral<std::uint8_t>();
    if (input.ConsumeBool()) {
        header.name = reinterpret_cast<Bytef*>(name.data());
    }
    if (input.ConsumeBool()) {
        header.comment = reinterpret_cast<Bytef*>(comment.data());
    }
    if (input.ConsumeBool()) {
        header.extra = reinterpret_cast<Bytef*>(extra.data());
        header.extra_len = static_cast<uInt>(extra.size());
    }
    header.hcrc = input.ConsumeBool();
    if (deflateSetHeader(stream.get(), &header) != Z_OK) abort();
    std::string out(deflateBound(stream.get(), payload.size()) + 64, '\0');
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream->avail_in = static_cast<uInt>(payload.size());
    stream->next_out = reinterpret_cast<Bytef*>(out.data());
    stream->avail_out = static_cast<uInt>(out.size());
    if (deflate(stream.get(), Z_FINISH) != Z_STREAM_END) abort();
    out.resize(out.size() - stream->avail_out);
    return out;
}

void checkZlibWrittenBody(FuzzedDataProvider& input) {
    std::string body, expected;
    const int members = input.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < members; ++k) {
        const std::string payload = input.ConsumeRandomLengthString(4096);
        body += zlibMember(input, payload);
        expected += payload;
    }
    std::string tail = input.ConsumeRandomLengthString(64);
    if (tail.size() >= 2 && tail[0] == '\x1F' && tail[1] == '\x8B') tail[0] = 'x';
    body += tail;
    expected += tail;

    if (zanbo::readGzipMembers(body, kLimit) != expected) abort();
    const std::size_t smallLimit = input.ConsumeIntegralInRange<std::size_t>(0, expected.size());
    if (zanbo::readGzipMembers(body, smallLimit) != expected.substr(0, smallLimit)) abort();
}

void checkAsItComes(std::string_view body) {
    const std::string ours = zanbo::readGzipMembers(body, kLimit);
    if (ours.size() > kLimit) abort();
    if (body.size() < 2 || body[0] != '\x1F' || body[1] != '\x8B') {
        if (ours != body) abort();
        return;
    }
    bool complete = false;
    const std::string reference = zanbo::fuzzing::zlibGunzip(body, kLimit, complete);
    // zlib also checks the header CRC and the length, which the reader skips, so where zlib
    // refuses a member only the members before it must agree.
    if (complete ? ours != reference : ours.compare(0, reference.size(), reference) != 0) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        FuzzedDataProvider input(data + 1, size - 1);
        checkZlibWrittenBody(input);
    } else {
        checkAsItComes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    return 0;
}
