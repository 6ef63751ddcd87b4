/*
 * Builds DER-encoded names and certificates with OpenSSL for tests. buildName turns a list of
 * NameEntry values into an X509_NAME; encodeName and makeCertificate both call it and free the
 * name after use. Every certificate carries one process-wide P-256 key and is signed with that
 * same key. Subject and issuer can therefore be any names, and the signature never depends on the
 * issuer.
 */
#include "tests/transfer-session/support/make_certificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace qtest {
namespace {

// The caller owns the returned name and must free it with X509_NAME_free.
X509_NAME* buildName(const std::vector<NameEntry>& entries) {
    X509_NAME* name = X509_NAME_new();
    for (const auto& entry : entries) {
        // set -1 adds the attribute to the last relative name, 0 starts a new one.
        if (!X509_NAME_add_entry_by_txt(name, entry.field.c_str(), entry.type,
                                        reinterpret_cast<const unsigned char*>(entry.value.c_str()),
                                        static_cast<int>(entry.value.size()), -1, entry.joinPrevious ? -1 : 0))
            throw std::runtime_error("bad name entry " + entry.field);
    }
    return name;
}

EVP_PKEY* throwAwayKey() {
    // Generated on the first call and kept for the whole process; it is never freed.
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    return key;
}

}  // namespace

std::vector<unsigned char> encodeName(const std::vector<NameEntry>& entries) {
    X509_NAME* name = buildName(entries);
    unsigned char* out = nullptr;
    // With *out set to null, i2d allocates the output buffer itself, which is why it is released
    // with OPENSSL_free.
    int length = i2d_X509_NAME(name, &out);
    std::vector<unsigned char> bytes(out, out + length);
    OPENSSL_free(out);
    X509_NAME_free(name);
    return bytes;
}

std::vector<unsigned char> makeCertificate(const std::vector<NameEntry>& subject, const std::vector<NameEntry>& issuer,
                                           long serial) {
    X509* cert = X509_new();
    // X.509 version numbers start at zero, so 2 marks a version 3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from now for one year: 3600 × 24 × 365 = 31,536,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_NAME* subjectName = buildName(subject);
    X509_NAME* issuerName = buildName(issuer);
    // The setters copy the names, so the local names are freed right after.
    X509_set_subject_name(cert, subjectName);
    X509_set_issuer_name(cert, issuerName);
    X509_NAME_free(subjectName);
    X509_NAME_free(issuerName);
    // The certified key is also the signing key, so a root made by makeRoot verifies against its
    // own key.
    X509_set_pubkey(cert, throwAwayKey());
    X509_sign(cert, throwAwayKey(), EVP_sha256());
    unsigned char* out = nullptr;
    int length = i2d_X509(cert, &out);
    std::vector<unsigned char> der(out, out + length);
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

std::vector<unsigned char> makeRoot(const std::vector<NameEntry>& name, long serial) {
    // The issuer equals the subject, so the certificate is self-issued.
    return makeCertificate(name, name, serial);
}

}  // namespace qtest
