#pragma once

#include <curl/curl.h>

namespace zanbo {

// For CURLOPT_SSL_CTX_FUNCTION with OpenSSL: the chain is still verified against the trusted
// certificates, but a certificate outside its validity dates passes. Host names are not checked
// here; CURLOPT_SSL_VERIFYHOST 0 switches that off.
CURLcode acceptCertificatesOutsideTheirDates(CURL* easy, void* sslContext, void* unused);

}  // namespace zanbo
