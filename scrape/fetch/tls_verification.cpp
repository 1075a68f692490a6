#include "fetch/tls_verification.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace zanbo {
namespace {

// Where a connection's SSL_CTX keeps its TlsPeerCheck.
int peerCheckIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

TlsPeerCheck* peerCheckOf(X509_STORE_CTX* store) {
    const auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl) return nullptr;
    return static_cast<TlsPeerCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), peerCheckIndex()));
}

int verifyCertificate(int preverifyOk, X509_STORE_CTX* store) {
    if (preverifyOk) return 1;
    switch (X509_STORE_CTX_get_error(store)) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            // Cleared here, the error does not reach the handshake's final verify result either.
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            // The handshake ends here, so that no secret goes out and no session is kept.
            if (TlsPeerCheck* check = peerCheckOf(store)) check->hostMismatch = true;
            return 0;
        default:
            return 0;
    }
}

// OpenSSL then reports a leaf that does not name host as a verify error of its own.
bool requireHost(SSL_CTX* context, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) return true;
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

TrustedCertificates readTrustedCertificates(const TlsPeerCheck& check) {
    TrustedCertificates store(X509_STORE_new());
    if (!store) return nullptr;
    if (check.trustedFile.empty() && check.trustedDirectory.empty()) {
        if (X509_STORE_set_default_paths(store.get()) != 1) return nullptr;
    } else {
        if (!check.trustedFile.empty() &&
            X509_STORE_load_file(store.get(), check.trustedFile.c_str()) != 1) {
            return nullptr;
        }
        // A missing folder holds no certificates; the bundle may be all there is.
        if (!check.trustedDirectory.empty()) {
            X509_STORE_load_path(store.get(), check.trustedDirectory.c_str());
        }
    }
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

// libcurl loads the trusted certificates only for a peer it verifies itself; the site's come
// from here, with the chain rules libcurl would use.
bool trustCertificates(SSL_CTX* context, TlsPeerCheck& check) {
    const std::string from = check.trustedFile + '\n' + check.trustedDirectory;
    if (!check.trusted || check.trustedFrom != from) {
        check.trusted = readTrustedCertificates(check);
        check.trustedFrom = check.trusted ? from : std::string();
    }
    if (!check.trusted) return false;
    SSL_CTX_set1_cert_store(context, check.trusted.get());
    return true;
}

}  // namespace

void TrustedCertificatesFree::operator()(x509_store_st* store) const {
    X509_STORE_free(store);
}

CURLcode setUpTlsVerification(CURL*, void* sslContext, void* peerCheck) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto* check = static_cast<TlsPeerCheck*>(peerCheck);
    // A connection whose peer libcurl verifies is an https proxy's.
    if (SSL_CTX_get_verify_mode(context) != SSL_VERIFY_NONE) return CURLE_OK;
    if (!check) return CURLE_SSL_CERTPROBLEM;
    if (!trustCertificates(context, *check)) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verifyCertificate);
    if (SSL_CTX_set_ex_data(context, peerCheckIndex(), check) != 1) {
        return CURLE_SSL_CERTPROBLEM;
    }
    // A name that cannot be checked has not been proven either.
    if (!check->host.empty() && !requireHost(context, check->host)) {
        check->hostMismatch = true;
        return CURLE_PEER_FAILED_VERIFICATION;
    }
    return CURLE_OK;
}

std::string caBundleFromEnvironment() {
    const char* file = std::getenv("SSL_CERT_FILE");
    return file ? file : "";
}

}  // namespace zanbo
