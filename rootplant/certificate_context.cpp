/*
 * Turns DER bytes into the installer's certificate context, with OpenSSL parsing the certificate
 * and its serial number and the certstore helpers extracting the encoded names; serialPrefixHex
 * formats the stored serial.
 */
#include "rootplant/certificate_context.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <cstdio>

namespace rootplant {

namespace {

// The content octets of a DER INTEGER (tag, length, content).
Bytes integerContent(const ASN1_INTEGER* integer) {
    // i2d re-encodes the integer with its tag and length, and ASN1_get_object steps past that
    // header so only the content octets are copied; an encoding of 2 bytes or less, or a header
    // with the error bit 0x80 set, leaves the result empty.
    unsigned char* encoded = nullptr;
    const int length = i2d_ASN1_INTEGER(integer, &encoded);
    Bytes content;
    if (length > 2) {
        const long total = length;
        const unsigned char* p = encoded;
        long contentLength = 0;
        int tag = 0, cls = 0;
        const int info = ASN1_get_object(&p, &contentLength, &tag, &cls, total);
        if (!(info & 0x80) && contentLength >= 0 && p + contentLength <= encoded + total)
            content.assign(p, p + contentLength);
    }
    OPENSSL_free(encoded);
    return content;
}

}  // namespace

std::optional<CertificateContext> createCertificateContext(const Bytes& der, unsigned long& error) {
    error = 0;
    // A certificate is a SEQUENCE, whose tag byte is 0x30, so any other first byte is a bad tag,
    // not corrupt data.
    if (der.empty() || der[0] != 0x30) {
        error = CRYPT_E_ASN1_BADTAG;
        return std::nullopt;
    }
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    // Trailing bytes after a valid certificate are rejected as well.
    if (!x509 || p != der.data() + der.size()) {
        X509_free(x509);
        error = CRYPT_E_ASN1_CORRUPT;
        return std::nullopt;
    }
    CertificateContext certificate;
    certificate.der = der;
    certificate.serial = integerContent(X509_get0_serialNumber(x509));
    X509_free(x509);
    auto issuer = platform::certstore::encodedIssuer(der);
    auto subject = platform::certstore::encodedSubject(der);
    if (!issuer || !subject) {
        error = CRYPT_E_ASN1_CORRUPT;
        return std::nullopt;
    }
    certificate.issuer = std::move(*issuer);
    certificate.subject = std::move(*subject);
    return certificate;
}

std::string serialPrefixHex(const CertificateContext& certificate, std::size_t count) {
    std::string hex;
    for (std::size_t i = 0; i < certificate.serial.size() && i < count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", certificate.serial[i]);
        hex += digits;
    }
    return hex;
}

}  // namespace rootplant
