// Owning pointers for OpenSSL objects and the conversions the signing control uses everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace epayment::ossl {

// The deleter for each OpenSSL type. Only the specializations below define it, so Ptr of any other
// type does not compile.
template <class T>
struct Free;
// Defines the deleter for T as a call to its OpenSSL free function F.
#define QORDA_OSSL_FREE(T, F)                 \
    template <>                               \
    struct Free<T> {                          \
        void operator()(T* p) const { F(p); } \
    };
QORDA_OSSL_FREE(X509, X509_free)
QORDA_OSSL_FREE(X509_STORE, X509_STORE_free)
QORDA_OSSL_FREE(X509_STORE_CTX, X509_STORE_CTX_free)
QORDA_OSSL_FREE(EVP_PKEY, EVP_PKEY_free)
QORDA_OSSL_FREE(EVP_PKEY_CTX, EVP_PKEY_CTX_free)
QORDA_OSSL_FREE(EVP_MD_CTX, EVP_MD_CTX_free)
QORDA_OSSL_FREE(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free)
QORDA_OSSL_FREE(BIGNUM, BN_free)
QORDA_OSSL_FREE(ASN1_BIT_STRING, ASN1_BIT_STRING_free)
QORDA_OSSL_FREE(BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free)
QORDA_OSSL_FREE(CERTIFICATEPOLICIES, CERTIFICATEPOLICIES_free)
QORDA_OSSL_FREE(OCSP_REQUEST, OCSP_REQUEST_free)
QORDA_OSSL_FREE(OCSP_RESPONSE, OCSP_RESPONSE_free)
QORDA_OSSL_FREE(OCSP_BASICRESP, OCSP_BASICRESP_free)
QORDA_OSSL_FREE(OCSP_CERTID, OCSP_CERTID_free)
QORDA_OSSL_FREE(EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free)
QORDA_OSSL_FREE(AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free)
template <>
struct Free<STACK_OF(X509)> {
    // Frees every certificate in the stack and then the stack itself, so certificates pushed onto
    // it belong to it.
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <>
struct Free<ASN1_SEQUENCE_ANY> {
    // Likewise for a decoded SEQUENCE: each ASN1_TYPE element is freed along with the stack.
    void operator()(ASN1_SEQUENCE_ANY* p) const { sk_ASN1_TYPE_pop_free(p, ASN1_TYPE_free); }
};
#undef QORDA_OSSL_FREE

template <class T>
using Ptr = std::unique_ptr<T, Free<T>>;

// Parses one DER certificate. Empty input, undecodable input, and input with bytes left over after
// the certificate all give null.
inline Ptr<X509> certificate(const std::vector<uint8_t>& der) {
    if (der.empty()) return nullptr;
    const unsigned char* p = der.data();
    Ptr<X509> x509(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (x509 && p != der.data() + der.size()) return nullptr;
    return x509;
}

// Copies the range into a vector and applies the same checks.
inline Ptr<X509> certificate(const uint8_t* data, std::size_t size) {
    return certificate(std::vector<uint8_t>(data, data + size));
}

// An empty vector when encoding fails. The buffer OpenSSL allocates is copied and then released
// here.
inline std::vector<uint8_t> encode(X509* x509) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(x509, &der);
    if (length <= 0) return {};
    std::vector<uint8_t> out(der, der + length);
    OPENSSL_free(der);
    return out;
}

}  // namespace epayment::ossl
