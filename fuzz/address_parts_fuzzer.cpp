// The parts of an address taken for a request without secrets, from whatever a server's
// Location or the user gave, checked against libcurl's URL parser itself: the user information
// it reads goes and nothing else changes; the host never keeps an IPv6 address's brackets, and
// an origin is a scheme, a host and a port alone.
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/address_parts.h"

namespace {

void check(bool ok) {
    if (!ok) abort();
}

bool parses(const std::string& url) {
    CURLU* parts = curl_url();
    check(parts != nullptr);
    const bool ok =
        curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    curl_url_cleanup(parts);
    return ok;
}

bool hasUserInformation(const std::string& url) {
    CURLU* parts = curl_url();
    check(parts != nullptr);
    bool has = false;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
            char* value = nullptr;
            if (curl_url_get(parts, part, &value, 0) == CURLUE_OK) {
                has = true;
                curl_free(value);
            }
        }
    }
    curl_url_cleanup(parts);
    return has;
}

void checkHost(const std::string& url) {
    const std::string host = zanbo::hostOf(url);
    check(host.size() < 2 || host.front() != '[' || host.back() != ']');
}

// An origin is "scheme://host:port", with nothing of the user's in it.
void checkOrigin(const std::string& url) {
    const std::string origin = zanbo::originOf(url);
    if (origin.empty()) return;
    const std::size_t port = origin.rfind(':');
    check(origin.find("://") != std::string::npos && port != std::string::npos);
    check(port + 1 < origin.size() &&
          origin.find_first_not_of("0123456789", port + 1) == std::string::npos);
    check(origin.find('@') == std::string::npos);
}

void checkAddress(const std::string& url) {
    const std::string stripped = zanbo::withoutCredentials(url);
    if (!parses(url)) {
        check(stripped.empty());
        return;
    }
    if (!hasUserInformation(url)) {
        check(stripped == url);
        return;
    }
    // Empty where libcurl's writing of the stripped address would read back otherwise.
    check(!hasUserInformation(stripped));
    if (stripped.empty()) return;
    // libcurl decodes an escaped host, and reads the result anew when given it back.
    if (url.find('%') != std::string::npos) return;
    check(zanbo::hostOf(stripped) == zanbo::hostOf(url));
    check(zanbo::originOf(stripped) == zanbo::originOf(url));
}

// The Referer line is judged by libcurl's parser alone, as the request's address is: a line it
// cannot read goes, one that holds no credentials stays as it was, and one that holds them goes
// or is sent naming the same host and holding none.
void checkReferer(const std::string& address) {
    const std::vector<std::string> lines{"Accept: */*", "Referer: " + address};
    const std::vector<std::string> out = zanbo::linesWithoutCredentials(lines);
    check(!out.empty() && out[0] == lines[0] && out.size() <= 2);
    const std::string readable = zanbo::addressForParser(address);
    if (!parses(readable)) {
        check(out.size() == 1);
        return;
    }
    if (!hasUserInformation(readable)) {
        check(out.size() == 2 && out[1] == lines[1]);
        return;
    }
    if (out.size() == 1) return;
    check(out[1].starts_with("Referer: "));
    const std::string sent = out[1].substr(9);
    check(!hasUserInformation(sent));
    if (readable.find('%') == std::string::npos) {
        check(zanbo::hostOf(sent) == zanbo::hostOf(readable));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // libcurl stops at a zero byte, as the addresses it gives and takes do.
    const std::string url = input.substr(0, input.find('\0'));
    checkHost(url);
    checkOrigin(url);
    checkAddress(url);
    checkReferer(input);
    return 0;
}
