/*
 * unique_ptr aliases that release libcurl easy, multi and share handles, URL handles, header lists
 * and libcurl-allocated strings, each with its matching libcurl free call.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace zanbo {

struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;

struct CurlShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlShareHandle = std::unique_ptr<CURLSH, CurlShareCleanup>;

struct CurlUrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

// curl_slist_free_all frees the whole chain from its head, so only the first node may be owned.
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// For strings that libcurl hands out, such as curl_url_get results, which must go back through
// curl_free.
struct CurlStringFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringFree>;

}  // namespace zanbo
