#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "fetch/curl_handles.h"

namespace zanbo {

// What the fetches of one run share through libcurl: the cookie store, the DNS cache and TLS
// sessions, each behind its own lock so that transfers on several threads may use them.
class CurlShare {
public:
    CurlShare();
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    // False when libcurl could not set the share up; it must not be used then.
    bool isValid() const { return share_ != nullptr; }
    CURLSH* get() const { return share_.get(); }

    // Cookies in the lines of a Netscape cookie file; lines that libcurl rejects are skipped.
    void addCookies(const std::vector<std::string>& cookieLines);
    // Every cookie in the store, one Netscape cookie-file line each.
    std::vector<std::string> cookies() const;

private:
    static void lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void unlock(CURL* easy, curl_lock_data data, void* self);
    CurlEasy attachedEasy() const;

    // Declared before the share, so that they outlive its cleanup, which locks too.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    CurlShareHandle share_;
};

}  // namespace zanbo
