/*
 * Translates an OpenSSL chain verification result into the CryptoAPI code a Windows caller would
 * see, with several related OpenSSL errors sharing one code.
 */
#include "platform/certstore/chain_errors.h"

#include <openssl/x509_vfy.h>

namespace platform::certstore {

std::optional<uint32_t> chainErrorCode(int verifyError) {
    switch (verifyError) {
    case X509_V_OK: return 0;
    // A missing issuer is a chaining failure whether or not it was looked up locally or the leaf's
    // signature could not be checked.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return 0x800B010A;  // CERT_E_CHAINING
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return 0x800B0109;  // CERT_E_UNTRUSTEDROOT
    // Not-yet-valid and expired both give CERT_E_EXPIRED, so a caller cannot tell them apart from
    // the code alone.
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED: return 0x800B0101;        // CERT_E_EXPIRED
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return 0x80096004;  // TRUST_E_CERT_SIGNATURE
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return 0x80096019;  // TRUST_E_BASIC_CONSTRAINTS
    case X509_V_ERR_CERT_REVOKED: return 0x800B010C;          // CERT_E_REVOKED
    case X509_V_ERR_INVALID_PURPOSE: return 0x800B0110;       // CERT_E_WRONG_USAGE
    default: return std::nullopt;
    }
}

}  // namespace platform::certstore
