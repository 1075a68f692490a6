#include "http/response_decoding.h"

#include <algorithm>

#include "http/gzip_reader.h"
#include "text/ascii.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

bool namesUtf8(std::string_view contentType) {
    return lowered(contentType).find("utf-8") != std::string::npos;
}

}  // namespace

ContentEncoding contentEncodingFromHeader(std::string_view headerValue) {
    if (headerValue == "gzip") return ContentEncoding::Gzip;
    if (headerValue == "deflate") return ContentEncoding::Deflate;
    return ContentEncoding::None;
}

Text decodeResponseBody(std::string body, std::string_view contentType, ContentEncoding encoding) {
    if (body.empty()) return {};
    // A deflate body goes through the gzip reader too; never starting with 1F 8B, it comes
    // back unchanged.
    if (encoding != ContentEncoding::None) body = readGzipMembers(body);
    if (namesUtf8(contentType)) body = utf8ToGbk(body);
    const std::size_t zero = body.find('\0');
    if (zero != std::string::npos) body.resize(zero);
    return body;
}

}  // namespace zanbo
