/*
 * Turns a return code into the spelling of its constant for log lines. Every case returns a string
 * literal, so the result never needs freeing and stays valid for the program's lifetime.
 */
#include "return_codes.h"

namespace epayment {

const char* returnCodeName(int code) {
    // Each constant in return_codes.h has exactly one case, and the text matches the constant's
    // identifier character for character.
    switch (code) {
    case TOLV_OK: return "TOLV_OK";
    case TOLV_E_BASE64_INPUT: return "TOLV_E_BASE64_INPUT";
    case TOLV_E_EPAYMENT_TAG: return "TOLV_E_EPAYMENT_TAG";
    case TOLV_E_TOLV_TAG: return "TOLV_E_TOLV_TAG";
    case TOLV_E_TRUNCATED: return "TOLV_E_TRUNCATED";
    case TOLV_E_VERSION: return "TOLV_E_VERSION";
    case TOLV_E_TIME_CONVERSION: return "TOLV_E_TIME_CONVERSION";
    case TOLV_E_WRONG_TIME: return "TOLV_E_WRONG_TIME";
    case TOLV_E_CORRUPTED: return "TOLV_E_CORRUPTED";
    case TOLV_E_TOO_MANY_PAYMENTS: return "TOLV_E_TOO_MANY_PAYMENTS";
    case TOLV_E_LENGTH_MISMATCH: return "TOLV_E_LENGTH_MISMATCH";
    case TOLV_E_CA_CERT: return "TOLV_E_CA_CERT";
    case TOLV_E_SERVER_CERT: return "TOLV_E_SERVER_CERT";
    case TOLV_E_SERVER_POLICY: return "TOLV_E_SERVER_POLICY";
    case TOLV_E_SERVER_SIGNATURE: return "TOLV_E_SERVER_SIGNATURE";
    case TOLV_E_OCSP_REVOKED: return "TOLV_E_OCSP_REVOKED";
    case TOLV_E_OCSP_FAILED: return "TOLV_E_OCSP_FAILED";
    case TOLV_E_OCSP_UNREACHABLE: return "TOLV_E_OCSP_UNREACHABLE";
    case TOLV_E_CARD_CONTEXT: return "TOLV_E_CARD_CONTEXT";
    case TOLV_E_CARD_CANCELLED: return "TOLV_E_CARD_CANCELLED";
    case TOLV_E_CARD_WAIT: return "TOLV_E_CARD_WAIT";
    case TOLV_E_CARD_KEY: return "TOLV_E_CARD_KEY";
    case TOLV_E_CARD_CA: return "TOLV_E_CARD_CA";
    case TOLV_E_AUTH_CERT: return "TOLV_E_AUTH_CERT";
    case TOLV_E_KEY_USAGE: return "TOLV_E_KEY_USAGE";
    case TOLV_E_SIG_CONTAINER: return "TOLV_E_SIG_CONTAINER";
    case TOLV_E_SIG_CONTEXT: return "TOLV_E_SIG_CONTEXT";
    case TOLV_E_SIG_CERT: return "TOLV_E_SIG_CERT";
    case TOLV_E_USER_ID_CARD: return "TOLV_E_USER_ID_CARD";
    case TOLV_E_USER_ID_PAYMENT: return "TOLV_E_USER_ID_PAYMENT";
    case TOLV_E_AUTH_CHAIN: return "TOLV_E_AUTH_CHAIN";
    case TOLV_E_SIG_CHAIN: return "TOLV_E_SIG_CHAIN";
    case TOLV_E_DECRYPTION: return "TOLV_E_DECRYPTION";
    case TOLV_E_CANCELLED: return "TOLV_E_CANCELLED";
    case TOLV_E_CARD_REMOVED: return "TOLV_E_CARD_REMOVED";
    case TOLV_E_HASH: return "TOLV_E_HASH";
    case TOLV_E_PIN_CANCELLED: return "TOLV_E_PIN_CANCELLED";
    case TOLV_E_FIRST_SIGNATURE: return "TOLV_E_FIRST_SIGNATURE";
    case TOLV_E_INNER_ENCRYPTION: return "TOLV_E_INNER_ENCRYPTION";
    case TOLV_E_RELEASE_CONTEXT: return "TOLV_E_RELEASE_CONTEXT";
    case TOLV_E_REOPEN_CONTEXT: return "TOLV_E_REOPEN_CONTEXT";
    case TOLV_E_SECOND_SIGNATURE: return "TOLV_E_SECOND_SIGNATURE";
    case TOLV_E_ENCRYPTION: return "TOLV_E_ENCRYPTION";
    case TOLV_E_OUT_OF_MEMORY: return "TOLV_E_OUT_OF_MEMORY";
    case TOLV_E_INTERNAL: return "TOLV_E_INTERNAL";
    // Numbers with no constant, such as 11 to 20 or 35, give an empty string rather than null. A
    // caller can print the result directly.
    default: return "";
    }
}

}  // namespace epayment
