#include "fetch/address_parts.h"

#include <string_view>
#include <tuple>

#include "fetch/curl_handles.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

constexpr std::string_view kRefererField = "Referer: ";

CurlUrl parsed(const std::string& url) {
    CurlUrl parts(curl_url());
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                      CURLUE_OK) {
        return nullptr;
    }
    return parts;
}

// The address as given may not parse, so its user information is cut out as text: what lies
// between "://" and the last "@" before the path.
std::string addressWithoutUserInformation(std::string address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    const std::size_t start = scheme + 3;
    const std::size_t end = address.find_first_of("/?#\\", start);
    const std::size_t at =
        address.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at == std::string::npos || at < start) return address;
    address.erase(start, at + 1 - start);
    return address;
}

}  // namespace

std::string hostOf(const std::string& url) {
    const CurlUrl parts = parsed(url);
    char* raw = nullptr;
    if (!parts || curl_url_get(parts.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return {};
    const CurlString host(raw);
    std::string name(host.get());
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

std::string originOf(const std::string& url) {
    const CurlUrl parts = parsed(url);
    if (!parts) return {};
    std::string origin;
    for (const auto& [part, flags, separator] :
         {std::tuple{CURLUPART_SCHEME, 0u, ""}, std::tuple{CURLUPART_HOST, 0u, "://"},
          std::tuple{CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT), ":"}}) {
        char* raw = nullptr;
        if (curl_url_get(parts.get(), part, &raw, flags) != CURLUE_OK) return {};
        const CurlString value(raw);
        origin += separator;
        origin += value.get();
    }
    // Host names are alike in any case.
    return lowered(origin);
}

std::string withoutCredentials(const std::string& url) {
    const CurlUrl parts = parsed(url);
    if (!parts) return addressWithoutUserInformation(url);
    // An address without them is left as it is: libcurl's own writing of it may read otherwise.
    bool had = false;
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
        char* value = nullptr;
        if (curl_url_get(parts.get(), part, &value, 0) != CURLUE_OK) continue;
        curl_free(value);
        had = true;
        curl_url_set(parts.get(), part, nullptr, 0);
    }
    if (!had) return url;
    char* raw = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
        return addressWithoutUserInformation(url);
    }
    const CurlString stripped(raw);
    return stripped.get();
}

std::vector<std::string> linesWithoutCredentials(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        if (line.starts_with(kRefererField)) {
            line = std::string(kRefererField) +
                   addressWithoutUserInformation(line.substr(kRefererField.size()));
        }
    }
    return lines;
}

}  // namespace zanbo
