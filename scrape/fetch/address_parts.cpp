/*
 * Prepares addresses for libcurl's URL parser and reads parts back out of it. All escaping goes
 * through one loop, percentEncoded, steered by a per-byte rule. The host, origin and credential
 * helpers each parse with parsed, take parts through curl_url_get and free every returned string
 * through CurlString. Whenever libcurl cannot parse an address or yield a needed part, the result
 * is an empty string, not an error.
 */
#include "fetch/address_parts.h"

#include <tuple>

#include "fetch/curl_handles.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

constexpr std::string_view kRefererField = "Referer: ";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A "%" counts as unsafe unless two hex digits follow it. For "a%4" at position 1, position + 2 is
// 3, which is not less than the size, so the "%" becomes "%25" and the result is "a%254".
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

// The rule gets the whole text and the position, so it can look ahead as isUnsafe does for
// escapes. Each chosen byte becomes "%" and two upper-case hex digits: a blank (0x20) gives "%20"
// and byte 0xE9 gives "%E9". The reservation is only a lower bound, since each escape adds two
// bytes.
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

// The same list serves both to find credentials and to clear them, so the two always cover the
// same parts.
constexpr CURLUPart kCredentialParts[] = {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS};

// Only whether libcurl yields a part matters; the value is freed at once. It returns true on the
// first part found.
bool holdsCredentials(CURLU* parts) {
    for (const CURLUPart part : kCredentialParts) {
        char* value = nullptr;
        if (curl_url_get(parts, part, &value, 0) == CURLUE_OK) {
            curl_free(value);
            return true;
        }
    }
    return false;
}

// CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch still parse. A null result, from
// allocation or parsing, is what every caller turns into an empty string.
CurlUrl parsed(const std::string& url) {
    CurlUrl parts(curl_url());
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                      CURLUE_OK) {
        return nullptr;
    }
    return parts;
}

}  // namespace

std::string addressForParser(std::string_view address) {
    return percentEncoded(address, isUnsafe);
}

std::string withControlsEscaped(std::string_view text) {
    return percentEncoded(text, isControl);
}

std::string hostOf(const std::string& url) {
    const CurlUrl parts = parsed(url);
    char* raw = nullptr;
    if (!parts || curl_url_get(parts.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return {};
    const CurlString host(raw);
    std::string name(host.get());
    // "[::1]" gives "::1" and "example.com." gives "example.com". Only one final dot is dropped.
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
    if (!parts) return {};
    // An address without them is left as it is: libcurl's own writing of it may read otherwise.
    if (!holdsCredentials(parts.get())) return url;
    for (const CURLUPart part : kCredentialParts) {
        // Setting a part to null clears it in libcurl's handle.
        if (curl_url_set(parts.get(), part, nullptr, 0) != CURLUE_OK) return {};
    }
    char* raw = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return {};
    const CurlString written(raw);
    std::string stripped(written.get());
    // libcurl's writing of some odd hosts reads back with credentials of its own making.
    const CurlUrl again = parsed(stripped);
    if (!again || holdsCredentials(again.get())) return {};
    return stripped;
}

// The lines are taken by value so each can be moved into the result. Only lines that begin exactly
// with "Referer: ", case included, are looked at.
std::vector<std::string> linesWithoutCredentials(std::vector<std::string> lines) {
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (std::string& line : lines) {
        if (line.starts_with(kRefererField)) {
            // Read as the request's address was; without credentials, the caller's own writing
            // of it stays.
            const std::string readable = addressForParser(line.substr(kRefererField.size()));
            const std::string stripped = withoutCredentials(readable);
            // A Referer that cannot be parsed, or whose credentials cannot be taken out, drops the
            // whole line.
            if (stripped.empty()) continue;
            if (stripped != readable) line = std::string(kRefererField) + stripped;
        }
        kept.push_back(std::move(line));
    }
    return kept;
}

}  // namespace zanbo
