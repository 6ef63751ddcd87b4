// The verification codes of the trust check, with the values Windows gives them (the upload
// launcher logs them as signed decimal numbers).
#pragma once

#include <cstdint>

namespace launchers::trust {

constexpr int32_t code(uint32_t value) { return static_cast<int32_t>(value); }

inline constexpr int32_t TRUST_E_NOSIGNATURE = code(0x800B0100);  // no signature in the file
inline constexpr int32_t TRUST_E_SUBJECT_NOT_TRUSTED = code(0x800B0004);
inline constexpr int32_t TRUST_E_NO_SIGNER_CERT = code(0x80096002);  // signer's certificate missing
inline constexpr int32_t TRUST_E_COUNTER_SIGNER = code(0x80096003);  // a countersignature is invalid
inline constexpr int32_t TRUST_E_CERT_SIGNATURE = code(0x80096004);
inline constexpr int32_t TRUST_E_BAD_DIGEST = code(0x80096010);  // content changed after signing
inline constexpr int32_t TRUST_E_BASIC_CONSTRAINTS = code(0x80096019);
inline constexpr int32_t CERT_E_EXPIRED = code(0x800B0101);
inline constexpr int32_t CERT_E_UNTRUSTEDROOT = code(0x800B0109);
inline constexpr int32_t CERT_E_CHAINING = code(0x800B010A);
inline constexpr int32_t CERT_E_REVOKED = code(0x800B010C);
inline constexpr int32_t CERT_E_WRONG_USAGE = code(0x800B0110);
inline constexpr int32_t NTE_BAD_SIGNATURE = code(0x80090006);
inline constexpr int32_t CRYPT_E_FILE_ERROR = code(0x80092003);
inline constexpr int32_t CRYPT_E_ASN1_BADTAG = code(0x8009310B);

}  // namespace launchers::trust
