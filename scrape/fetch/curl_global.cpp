/*
 * Pairs curl_global_init with curl_global_cleanup, and skips the cleanup when set-up failed.
 */
#include "fetch/curl_global.h"

#include <curl/curl.h>

namespace zanbo {

CurlGlobal::CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

CurlGlobal::~CurlGlobal() {
    if (ok_) curl_global_cleanup();
}

}  // namespace zanbo
