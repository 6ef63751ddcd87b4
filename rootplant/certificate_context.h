// What the installer needs of a certificate beyond the system stores: a certificate context made
// from DER bytes (CertCreateCertificateContext) and the parts of it the installer prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/certstore/cert_store.h"

namespace rootplant {

using platform::certstore::Bytes;

// The errors CryptoAPI reports for bytes that are not a DER certificate.
inline constexpr unsigned long CRYPT_E_ASN1_CORRUPT = 0x80093103;
inline constexpr unsigned long CRYPT_E_ASN1_BADTAG = 0x8009310B;
// What a store operation that cannot read or write its folder reports.
inline constexpr unsigned long E_ACCESSDENIED = 0x80070005;

struct CertificateContext {
    Bytes der;
    Bytes issuer;  // encoded names
    Bytes subject;
    Bytes serial;  // the serial number's encoded bytes, most significant first
};

// The whole of `der` must be one X.509 certificate; otherwise nothing, with the error in `error`.
std::optional<CertificateContext> createCertificateContext(const Bytes& der, unsigned long& error);

// The first `count` bytes of the serial number, most significant first, in upper-case hexadecimal.
std::string serialPrefixHex(const CertificateContext& certificate, std::size_t count);

}  // namespace rootplant
