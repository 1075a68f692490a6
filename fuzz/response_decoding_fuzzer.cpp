// Response decoding: whatever the body, header values and encoding, the Text has no zero byte,
// stays within the size cap, is valid GBK when it was converted from UTF-8, and is the body
// (or the gzip reader's output) cut at its first zero byte when it was not.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/gzip_reader.h"
#include "http/response_decoding.h"
#include "text/gbk.h"

namespace {

std::string cutAtZero(std::string text) {
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

bool isAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const zanbo::ContentEncoding encoding =
        input.PickValueInArray({zanbo::ContentEncoding::None, zanbo::ContentEncoding::Gzip,
                                zanbo::ContentEncoding::Deflate});
    std::string contentType = input.PickValueInArray<std::string>(
        {"", "text/html", "text/html; charset=UTF-8", "text/html;charset=utf-8", "UTF-8",
         "text/html; charset=utf8", "text/html; charset=gbk", "uTf-8", ""});
    if (contentType.empty()) contentType = input.ConsumeRandomLengthString(32);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const zanbo::Text text = zanbo::decodeResponseBody(body, contentType, encoding);
    if (text.find('\0') != std::string::npos) abort();
    if (text.size() > zanbo::kMaxDecodedBytes) abort();

    const std::string decompressed =
        encoding == zanbo::ContentEncoding::None ? body : zanbo::readGzipMembers(body);
    std::string lowered = contentType;
    for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lowered.find("utf-8") == std::string::npos) {
        if (text != cutAtZero(decompressed)) abort();
        return 0;
    }
    // Converted from UTF-8: every character is one that code page 936 has, none grows, and
    // ASCII comes through as it was.
    if (zanbo::gbkToUtf8(text).find("\xEF\xBF\xBD") != std::string::npos) abort();
    if (text.size() > decompressed.size()) abort();
    if (isAscii(decompressed) && text != cutAtZero(decompressed)) abort();
    return 0;
}
