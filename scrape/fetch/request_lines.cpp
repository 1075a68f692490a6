#include "fetch/request_lines.h"

#include <string_view>

#include "fetch/curl_handles.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

constexpr char kUserAgentLine[] =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) "
    "Quovartel";
constexpr char kAcceptLine[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr char kAcceptLanguageLine[] = "Accept-Language: zh-cn";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters that may not stand for themselves in an address (RFC 3986): control characters,
// the blank, bytes of 0x80 and above, and " < > \ ^ ` { | }. A "%" that begins no escape is one
// too; existing escapes are left as they are.
bool isUnsafe(std::string_view address, std::size_t position) {
    const auto byte = static_cast<unsigned char>(address[position]);
    if (byte <= 0x20 || byte >= 0x7F) return true;
    if (byte == '%') {
        return position + 2 >= address.size() || !isHexDigit(address[position + 1]) ||
               !isHexDigit(address[position + 2]);
    }
    return std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool isControl(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    return byte < 0x20 || byte == 0x7F;
}

template <typename Rule>
std::string percentEncoded(std::string_view address, Rule mustEncode) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (mustEncode(address, i)) {
            const auto byte = static_cast<unsigned char>(address[i]);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        } else {
            encoded += address[i];
        }
    }
    return encoded;
}

std::optional<std::string> canonicalUrl(std::string_view address) {
    const CurlUrl url(curl_url());
    if (!url) return std::nullopt;
    const std::string encoded = percentEncoded(address, isUnsafe);
    if (curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    // The fragment never goes out; without it each page has one address in the cache.
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    char* rawScheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK) return std::nullopt;
    const CurlString scheme(rawScheme);
    const std::string_view name(scheme.get());
    if (name != "http" && name != "https") return std::nullopt;
    char* rawUrl = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &rawUrl, 0) != CURLUE_OK) return std::nullopt;
    const CurlString canonical(rawUrl);
    return std::string(canonical.get());
}

}  // namespace

std::optional<PageRequest> makePageRequest(const Text& address) {
    // The Referer takes the address as given, less the white space around it. A control
    // character inside it is encoded: a CR or LF would end the line and let a page's link
    // inject request lines.
    const std::string_view given = trimmed(address, isCSpace);
    std::optional<std::string> url = canonicalUrl(given);
    if (!url) return std::nullopt;
    PageRequest request;
    request.url = std::move(*url);
    request.referer = percentEncoded(given, isControl);
    request.headerLines = {kUserAgentLine, kAcceptLine, "Referer: " + request.referer,
                           kAcceptLanguageLine};
    return request;
}

}  // namespace zanbo
