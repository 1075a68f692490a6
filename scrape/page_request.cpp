#include "page_request.h"

#include <string_view>

#include "curl_handles.h"

namespace zanbo {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

constexpr char kUserAgentLine[] =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727) "
    "Quovartel";
constexpr char kAcceptLine[] =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr char kAcceptLanguageLine[] = "Accept-Language: zh-cn";

std::string_view trimmed(std::string_view address) {
    const std::size_t first = address.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const std::size_t last = address.find_last_not_of(kWhiteSpace);
    return address.substr(first, last - first + 1);
}

// libcurl turns a space in the query into "+", which a server may not read back as a space.
std::string withEncodedSpaces(std::string_view address) {
    std::string encoded;
    encoded.reserve(address.size());
    for (char c : address) {
        if (c == ' ') {
            encoded += "%20";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::optional<std::string> canonicalUrl(std::string_view address) {
    const CurlUrl url(curl_url());
    if (!url) return std::nullopt;
    const std::string encoded = withEncodedSpaces(address);
    if (curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(),
                     CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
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
    // The Referer takes the address as given, less the white space around it: trailing CR or LF
    // there would end the header block early and let a page's link inject request lines.
    const std::string_view referer = trimmed(address);
    std::optional<std::string> url = canonicalUrl(referer);
    if (!url) return std::nullopt;
    PageRequest request;
    request.url = std::move(*url);
    request.headerLines = {kUserAgentLine, kAcceptLine, "Referer: " + std::string(referer),
                           kAcceptLanguageLine};
    return request;
}

}  // namespace zanbo
