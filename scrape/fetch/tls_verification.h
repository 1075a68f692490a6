#pragma once

#include <curl/curl.h>

#include <string>

namespace zanbo {

// What the TLS set-up of one transfer handle checks, and what its last handshake found. It
// must live as long as the handle's connections: a handshake reaches it through them.
struct TlsPeerCheck {
    // The host the next connection is for; empty: the name in the certificate is not checked.
    std::string host;
    // The last handshake failed because the certificate, on a chain that was otherwise
    // accepted so far, names another host (or the name could not be checked at all).
    bool hostMismatch = false;
};

// For CURLOPT_SSL_CTX_FUNCTION with OpenSSL, with a TlsPeerCheck as CURLOPT_SSL_CTX_DATA: the
// chain is verified against the trusted certificates, a certificate outside its validity dates
// passes, and the leaf must name the check's host, as OpenSSL's own verification matches it.
// libcurl's host check (CURLOPT_SSL_VERIFYHOST) is to stay off: this one replaces it.
CURLcode setUpTlsVerification(CURL* easy, void* sslContext, void* peerCheck);

// The CA bundle that OpenSSL's SSL_CERT_FILE names in place of the system's, or empty.
std::string caBundleFromEnvironment();

}  // namespace zanbo
