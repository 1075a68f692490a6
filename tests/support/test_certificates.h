#pragma once

#include <chrono>
#include <string>

#include "support/openssl_handles.h"

namespace zanbo::test {

// A server's certificate and private key, in PEM.
struct TlsCredentials {
    std::string certificatePem;
    std::string privateKeyPem;
};

// When a certificate is valid, relative to now.
struct Validity {
    std::chrono::seconds from = std::chrono::hours(-1);
    std::chrono::seconds until = std::chrono::hours(24);
};

// A certificate authority made up on the spot, with a fresh key, so that no key file is ever
// kept. Its certificate goes into a client's CA bundle; the certificates it issues then verify.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    const std::string& certificatePem() const { return certificatePem_; }

    // A server certificate for host, an IP address (such as "127.0.0.1") or a DNS name.
    TlsCredentials issue(const std::string& host, Validity validity = {}) const;

private:
    PrivateKey key_;
    Certificate certificate_;
    std::string certificatePem_;
};

// A server certificate for host that is signed by its own key, so that no client trusts it.
TlsCredentials selfSignedCredentials(const std::string& host, Validity validity = {});

// A server's TLS context that presents these credentials.
SslContext serverTlsContext(const TlsCredentials& tls);

}  // namespace zanbo::test
