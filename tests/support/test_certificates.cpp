/*
 * Builds X.509 certificates and P-256 EC keys in memory with OpenSSL: a self-signed CA made at
 * construction, server certificates that CA issues, self-signed server certificates, and a server
 * SSL_CTX loaded back from the PEM text. Each certificate is assembled unsigned by
 * makeCertificate, given its extensions, and only then passed to sign, so every extension is
 * covered by the signature. Every OpenSSL failure becomes a std::runtime_error through check.
 */
#include "support/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace zanbo::test {
namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

PrivateKey newKey() {
    PrivateKey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

// Serials come from one process-wide atomic counter starting at 1, so no two certificates made in
// one process share a serial, even across threads.
long nextSerial() {
    static std::atomic<long> serial{1};
    return serial++;
}

// A host that parses as an IPv4 or IPv6 literal gets an IP subject alternative name and anything
// else a DNS one; the buffer has room for the 16 bytes of an IPv6 address.
bool isIpAddress(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // The context names issuer and subject so that values such as "hash" and "keyid:always" can be
    // computed from their keys.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const CertificateExtension extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// Unsigned as yet; a null issuer makes it its own issuer.
Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, Validity validity,
                            X509* issuer) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* raw = certificate.get();
    check(X509_set_version(raw, X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(raw), nextSerial()) == 1, "serial");
    // Offsets are seconds from now: a from of -1 h puts notBefore an hour in the past, and an
    // until of 24 h puts notAfter a day ahead.
    check(X509_gmtime_adj(X509_getm_notBefore(raw), validity.from.count()) != nullptr, "dates");
    check(X509_gmtime_adj(X509_getm_notAfter(raw), validity.until.count()) != nullptr, "dates");
    check(X509_set_pubkey(raw, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(raw);
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "subject");
    // A certificate without an issuer names itself as issuer; only an issued certificate gets an
    // authority key identifier, which refers to the CA's key.
    X509* signer = issuer ? issuer : raw;
    check(X509_set_issuer_name(raw, X509_get_subject_name(signer)) == 1, "issuer");
    addExtension(raw, signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(raw, signer, NID_authority_key_identifier, "keyid:always");
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key) {
    check(X509_sign(certificate, key, EVP_sha256()) > 0, "sign");
}

void addServerExtensions(X509* certificate, X509* signer, const std::string& host) {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, signer, NID_subject_alt_name,
                 (isIpAddress(host) ? "IP:" : "DNS:") + host);
}

std::string toPem(X509* certificate) {
    const Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM");
    char* data = nullptr;
    // The memory BIO still owns the bytes, so they are copied into the string before the BIO is
    // freed at the end of the scope.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string toPem(EVP_PKEY* key) {
    const Bio bio(BIO_new(BIO_s_mem()));
    check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() : key_(newKey()) {
    certificate_ =
        makeCertificate(key_.get(), "Zanbo Test CA",
                        Validity{std::chrono::hours(-1), std::chrono::hours(48)}, nullptr);
    // Added after makeCertificate and before signing, these mark the certificate as one that may
    // sign others; its validity runs from an hour ago to two days ahead.
    addExtension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate_.get(), certificate_.get(), NID_key_usage,
                 "critical,keyCertSign,cRLSign");
    sign(certificate_.get(), key_.get());
    certificatePem_ = toPem(certificate_.get());
}

TlsCredentials TestCertificateAuthority::issue(const std::string& host, Validity validity) const {
    const PrivateKey key = newKey();
    const Certificate certificate = makeCertificate(key.get(), host, validity, certificate_.get());
    addServerExtensions(certificate.get(), certificate_.get(), host);
    // Signed with the CA's key, not the new one, so a client that trusts certificatePem() accepts
    // it; the new key is what the server gets back.
    sign(certificate.get(), key_.get());
    return {toPem(certificate.get()), toPem(key.get())};
}

TlsCredentials selfSignedCredentials(const std::string& host, Validity validity) {
    const PrivateKey key = newKey();
    const Certificate certificate = makeCertificate(key.get(), host, validity, nullptr);
    addServerExtensions(certificate.get(), certificate.get(), host);
    sign(certificate.get(), key.get());
    return {toPem(certificate.get()), toPem(key.get())};
}

SslContext serverTlsContext(const TlsCredentials& tls) {
    SslContext context(SSL_CTX_new(TLS_server_method()));
    const Bio certificateIn(
        BIO_new_mem_buf(tls.certificatePem.data(), static_cast<int>(tls.certificatePem.size())));
    const Bio keyIn(
        BIO_new_mem_buf(tls.privateKeyPem.data(), static_cast<int>(tls.privateKeyPem.size())));
    const Certificate certificate(
        certificateIn ? PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr)
                      : nullptr);
    const PrivateKey key(keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr)
                               : nullptr);
    // A missing or unreadable PEM and a key that does not match the certificate all end in the
    // same runtime_error.
    if (!context || !certificate || !key ||
        SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1) {
        throw std::runtime_error("bad TLS credentials");
    }
    return context;
}

}  // namespace zanbo::test
