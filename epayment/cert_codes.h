// Platform certificate and provider error codes, with the values Windows gives them; certificate
// checks return them and the control log prints them as 32-bit values.
#pragma once

#include <cstdint>

namespace epayment {

inline constexpr uint32_t CERT_E_EXPIRED = 0x800B0101;
inline constexpr uint32_t CERT_E_ROLE = 0x800B0103;
inline constexpr uint32_t CERT_E_ISSUERCHAINING = 0x800B0107;
inline constexpr uint32_t CERT_E_MALFORMED = 0x800B0108;
inline constexpr uint32_t CERT_E_UNTRUSTEDROOT = 0x800B0109;
inline constexpr uint32_t CERT_E_CHAINING = 0x800B010A;
inline constexpr uint32_t TRUST_E_FAIL = 0x800B010B;
inline constexpr uint32_t CERT_E_REVOKED = 0x800B010C;
inline constexpr uint32_t CERT_E_UNTRUSTEDCA = 0x800B0112;
inline constexpr uint32_t TRUST_E_CERT_SIGNATURE = 0x80096004;
inline constexpr uint32_t TRUST_E_BASIC_CONSTRAINTS = 0x80096019;
inline constexpr uint32_t CRYPT_E_ASN1_BADTAG = 0x8009310B;

inline constexpr uint32_t NTE_BAD_SIGNATURE = 0x80090006;
inline constexpr uint32_t NTE_BAD_DATA = 0x80090005;
inline constexpr uint32_t NTE_NO_KEY = 0x8009000D;
inline constexpr uint32_t NTE_BAD_KEYSET = 0x80090016;
inline constexpr uint32_t NTE_PROV_DLL_NOT_FOUND = 0x8009001E;
inline constexpr uint32_t NTE_BAD_PROVIDER = 0x80090013;
inline constexpr uint32_t NTE_FAIL = 0x80090020;
inline constexpr uint32_t NTE_NO_MORE_ITEMS = 0x80090025;  // ERROR_NO_MORE_ITEMS as a provider answer
inline constexpr uint32_t SCARD_W_CANCELLED_BY_USER = 0x8010006E;
inline constexpr uint32_t SCARD_W_WRONG_CHV = 0x8010006B;
inline constexpr uint32_t SCARD_W_CHV_BLOCKED = 0x8010006C;
inline constexpr uint32_t SCARD_E_NO_SMARTCARD = 0x8010000C;

}  // namespace epayment
