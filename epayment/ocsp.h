// The OCSP query of the server certificate: request with a nonce, transport over HTTP POST, and
// the checks of the response, made in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "epayment/pki.h"

namespace epayment {

// ocsp_one results.
inline constexpr int OCSP_GOOD = 0;
inline constexpr int OCSP_REVOKED = 1;
inline constexpr int OCSP_UNKNOWN = 2;
inline constexpr int OCSP_E_REQUEST = -1;
inline constexpr int OCSP_E_STATUS = -2;
inline constexpr int OCSP_E_TRY_LATER = -3;
inline constexpr int OCSP_E_DECODE = -4;
inline constexpr int OCSP_E_NOT_BASIC = -5;
inline constexpr int OCSP_E_NO_RESPONDER_CERT = -6;
inline constexpr int OCSP_E_RESPONDER_USAGE = -7;
inline constexpr int OCSP_E_RESPONSE_SIGNATURE = -8;
inline constexpr int OCSP_E_RESPONDER_ISSUER = -9;
inline constexpr int OCSP_E_RESPONDER_TIME = -10;
inline constexpr int OCSP_E_NONCE = -11;
inline constexpr int OCSP_E_NO_STATUS = -12;
inline constexpr int OCSP_E_TRANSPORT = -21;

// The crypto callback's operations.
enum class OcspCryptoOp { Sha1, Random, Verify, Other };
// SHA-1 of `in` into out (20 bytes); Random: fills out (asked size cut to 32, below 16 refused)
// and sets outLength; Verify: not used by the checks (they verify with OpenSSL's encodings).
int Ocsp_crypto_callback(OcspCryptoOp op, const uint8_t* in, std::size_t inLength, uint8_t* out,
                         std::size_t& outLength);

// Sends `request` to `url` (empty: the responder address from the registry) and fills
// `response`; 0 or OCSP_E_TRANSPORT.
using OcspTransport = std::function<int(const std::string& url, const Bytes& request, Bytes& response)>;

int ocsp_one(const Bytes& target, const Bytes& issuer, const OcspTransport& transport);

// The transport of the control: the registry's "URI" when the certificate names no responder,
// ht_post, and on failure the failed-call line and the CommErr page.
int defaultOcspTransport(const std::string& url, const Bytes& request, Bytes& response);

// HTTP POST with libcurl: 0 with the body, or -1.
int ht_post(std::string_view url, std::string_view requestType, std::string_view responseType, const Bytes& body,
            Bytes& response);

// Checks of a DER OCSP response for the request `request` (DER); the result as ocsp_one gives it.
int checkOcspResponse(const Bytes& response, const Bytes& request, const Bytes& target, const Bytes& issuer);

}  // namespace epayment
