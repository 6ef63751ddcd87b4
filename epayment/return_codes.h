// Return codes of a signing request (the result of TolvSignEPayment); 0 is success.
#pragma once

namespace epayment {

// The only success value. Callers test a code with `if (code)` and pass any nonzero value straight
// up, as buildReply does.
inline constexpr int TOLV_OK = 0;

// Message decoding.
inline constexpr int TOLV_E_BASE64_INPUT = 1;
// Decoding failures occupy 1 to 10; each later group starts at a new multiple of ten, plus one.
inline constexpr int TOLV_E_EPAYMENT_TAG = 2;
inline constexpr int TOLV_E_TOLV_TAG = 3;
inline constexpr int TOLV_E_TRUNCATED = 4;
inline constexpr int TOLV_E_VERSION = 5;
inline constexpr int TOLV_E_TIME_CONVERSION = 6;
inline constexpr int TOLV_E_WRONG_TIME = 7;
inline constexpr int TOLV_E_CORRUPTED = 8;
inline constexpr int TOLV_E_TOO_MANY_PAYMENTS = 9;
inline constexpr int TOLV_E_LENGTH_MISMATCH = 10;

// Server and CA certificates.
inline constexpr int TOLV_E_CA_CERT = 21;
// Server-side failures, 21 to 27. The three OCSP codes split a revocation from a failed check and
// from an unreachable responder.
inline constexpr int TOLV_E_SERVER_CERT = 22;
inline constexpr int TOLV_E_SERVER_POLICY = 23;
inline constexpr int TOLV_E_SERVER_SIGNATURE = 24;
inline constexpr int TOLV_E_OCSP_REVOKED = 25;
inline constexpr int TOLV_E_OCSP_FAILED = 26;
inline constexpr int TOLV_E_OCSP_UNREACHABLE = 27;

// Smart card.
inline constexpr int TOLV_E_CARD_CONTEXT = 31;
// Card failures run 31 to 45. No constant uses 36's neighbour 35, so returnCodeName gives "" for
// it.
inline constexpr int TOLV_E_CARD_CANCELLED = 32;
inline constexpr int TOLV_E_CARD_WAIT = 33;
inline constexpr int TOLV_E_CARD_KEY = 34;
inline constexpr int TOLV_E_CARD_CA = 36;
inline constexpr int TOLV_E_AUTH_CERT = 37;
inline constexpr int TOLV_E_KEY_USAGE = 38;
inline constexpr int TOLV_E_SIG_CONTAINER = 39;
inline constexpr int TOLV_E_SIG_CONTEXT = 40;
inline constexpr int TOLV_E_SIG_CERT = 41;
inline constexpr int TOLV_E_USER_ID_CARD = 42;
inline constexpr int TOLV_E_USER_ID_PAYMENT = 43;
inline constexpr int TOLV_E_AUTH_CHAIN = 44;
inline constexpr int TOLV_E_SIG_CHAIN = 45;

// Signing, dialogs and encryption.
inline constexpr int TOLV_E_DECRYPTION = 51;
// Signing, dialog and encryption failures, 51 to 61.
inline constexpr int TOLV_E_CANCELLED = 52;
inline constexpr int TOLV_E_CARD_REMOVED = 53;
inline constexpr int TOLV_E_HASH = 54;
inline constexpr int TOLV_E_PIN_CANCELLED = 55;
inline constexpr int TOLV_E_FIRST_SIGNATURE = 56;
inline constexpr int TOLV_E_INNER_ENCRYPTION = 57;
inline constexpr int TOLV_E_RELEASE_CONTEXT = 58;
inline constexpr int TOLV_E_REOPEN_CONTEXT = 59;
inline constexpr int TOLV_E_SECOND_SIGNATURE = 60;
inline constexpr int TOLV_E_ENCRYPTION = 61;

// Resource and internal failures. TOLV_E_INTERNAL also covers a clock conversion or hashing setup
// that fails.
inline constexpr int TOLV_E_OUT_OF_MEMORY = 71;
inline constexpr int TOLV_E_INTERNAL = 72;

// The code's name ("TOLV_E_TRUNCATED"), "TOLV_OK" for 0, "" for a code that is not used.
const char* returnCodeName(int code);

}  // namespace epayment
