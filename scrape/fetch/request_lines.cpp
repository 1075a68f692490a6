#include "fetch/request_lines.h"

#include <string_view>

#include "fetch/address_parts.h"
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

std::optional<std::string> canonicalUrl(std::string_view address) {
    const CurlUrl url(curl_url());
    if (!url) return std::nullopt;
    const std::string encoded = addressForParser(address);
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
    request.referer = withControlsEscaped(given);
    request.headerLines = {kUserAgentLine, kAcceptLine, "Referer: " + request.referer,
                           kAcceptLanguageLine};
    return request;
}

}  // namespace zanbo
