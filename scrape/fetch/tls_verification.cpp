#include "fetch/tls_verification.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace zanbo {
namespace {

int verifyCertificate(int preverifyOk, X509_STORE_CTX* store) {
    if (preverifyOk) return 1;
    const int error = X509_STORE_CTX_get_error(store);
    if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) {
        // Cleared here, the error does not reach the handshake's final verify result either.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    return 0;
}

}  // namespace

CURLcode acceptCertificatesOutsideTheirDates(CURL*, void* sslContext, void*) {
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER, verifyCertificate);
    return CURLE_OK;
}

}  // namespace zanbo
