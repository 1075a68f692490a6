#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// OpenSSL's X509_STORE, named here without OpenSSL's headers.
struct x509_store_st;

namespace zanbo {

struct TrustedCertificatesFree {
    void operator()(x509_store_st* store) const;
};
using TrustedCertificates = std::unique_ptr<x509_store_st, TrustedCertificatesFree>;

// What the TLS set-up of one transfer handle checks, and what its last handshake found. It
// must live as long as the handle's connections: a handshake reaches it through them.
struct TlsPeerCheck {
    // The host the next connection is for; empty: the name in the certificate is not checked.
    std::string host;
    // Where the site's trusted certificates are: a bundle file, a folder of them, or both.
    // Neither: OpenSSL's default places.
    std::string trustedFile;
    std::string trustedDirectory;
    // Read from those by the first handshake that needs them and shared by the handle's later
    // connections, as libcurl shares its own: reading a system bundle takes milliseconds.
    TrustedCertificates trusted;
    std::string trustedFrom;
    // The last handshake failed because the certificate, on a chain that was otherwise
    // accepted so far, names another host (or the name could not be checked at all).
    bool hostMismatch = false;
};

// For CURLOPT_SSL_CTX_FUNCTION with OpenSSL, with a TlsPeerCheck as CURLOPT_SSL_CTX_DATA: the
// site's chain is verified against the check's trusted certificates, a certificate outside its
// validity dates passes, and the leaf must name the check's host, as OpenSSL's own verification
// matches it. libcurl's own checks of the site (CURLOPT_SSL_VERIFYPEER and
// CURLOPT_SSL_VERIFYHOST) are to stay off: this one replaces them. libcurl calls this for an
// https proxy's connection too, which it checks itself (CURLOPT_PROXY_SSL_VERIFYPEER and
// CURLOPT_PROXY_SSL_VERIFYHOST on): such a connection is told apart by the peer verification
// libcurl has already asked of it, and left alone.
CURLcode setUpTlsVerification(CURL* easy, void* sslContext, void* peerCheck);

// The CA bundle that OpenSSL's SSL_CERT_FILE names in place of the system's, or empty.
std::string caBundleFromEnvironment();

}  // namespace zanbo
