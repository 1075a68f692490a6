/*
 * Builds one libcurl share handle for cookies, DNS and TLS sessions, guarded by one mutex per
 * lock-data kind through static lock and unlock callbacks that find this object through the user
 * data. Cookies go in and out through a throwaway easy handle attached to the share, because
 * libcurl reads and writes cookie lists only through an easy handle.
 */
#include "fetch/curl_share.h"

namespace zanbo {

CurlShare::CurlShare() {
    CurlShareHandle share(curl_share_init());
    if (!share) return;
    bool ok =
        curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, &CurlShare::lock) == CURLSHE_OK &&
        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock) == CURLSHE_OK &&
        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, this) == CURLSHE_OK;
    for (curl_lock_data data :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        ok = ok && curl_share_setopt(share.get(), CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    // share_ stays null unless every setting succeeded, so isValid reports any failure, and the
    // half-set handle is freed here.
    if (ok) share_ = std::move(share);
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // Shared and single access both take the same exclusive mutex; the access mode is ignored.
    static_cast<CurlShare*>(self)->locks_.at(data).lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->locks_.at(data).unlock();
}

CurlEasy CurlShare::attachedEasy() const {
    if (!share_) return nullptr;
    CurlEasy easy(curl_easy_init());
    if (!easy || curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_.get()) != CURLE_OK) {
        return nullptr;
    }
    return easy;
}

void CurlShare::addCookies(const std::vector<std::string>& cookieLines) {
    const CurlEasy easy = attachedEasy();
    if (!easy) return;
    for (const std::string& line : cookieLines) {
        // The result is ignored, so a rejected line does not stop the lines after it.
        curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str());
    }
}

std::vector<std::string> CurlShare::cookies() const {
    std::vector<std::string> lines;
    const CurlEasy easy = attachedEasy();
    curl_slist* raw = nullptr;
    if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
        return lines;
    }
    const CurlList list(raw);
    for (const curl_slist* item = list.get(); item; item = item->next)
        lines.emplace_back(item->data);
    return lines;
}

}  // namespace zanbo
