#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace zanbo {

enum class ContentEncoding { None, Gzip, Deflate };

// Only the exact values "gzip" and "deflate" count; letter case matters.
ContentEncoding contentEncodingFromHeader(std::string_view headerValue);

// Turns a response body into a Text: through the gzip reader when the body is encoded,
// converted from UTF-8 when contentType names "utf-8" in any letter case, then cut before its
// first zero byte.
Text decodeResponseBody(std::string body, std::string_view contentType, ContentEncoding encoding);

}  // namespace zanbo
