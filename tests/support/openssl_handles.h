/*
 * Lets std::unique_ptr own OpenSSL handles. Each alias frees its object with the matching OpenSSL
 * free function when the pointer is reset or destroyed.
 */
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace zanbo::test {

// Free is a function passed as a template argument, so the deleter holds no state of its own.
template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

using Bio = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;
using PrivateKey = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using CertificateExtension = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using SslContext = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslConnection = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;

}  // namespace zanbo::test
