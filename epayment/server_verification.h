// Proof that an e-payment message comes from the bank: the platform CA in the machine's root
// store, the certificate profile of the platform PKI (VlmCertVerify), the server certificate's
// policy, the message signature and, when configured, OCSP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "epayment/message.h"
#include "epayment/ossl.h"
#include "epayment/pki.h"

namespace epayment {

inline constexpr std::string_view kProductionCaName = "C=BE, L=VELMAR, O=CA, CN=Velmar Certification Authority";

// findPlatformCA results.
enum PlatformCaResult {
    CA_FOUND = 0,
    CA_NOT_FOUND = 1,
    CA_NAME_CONVERSION = 2,
    CA_STORE = 3,
    CA_NO_MEMORY = 4,
    CA_NAME_UNAVAILABLE = 5,
};
int findPlatformCA(Bytes& caCertificate);
// The locality and common name of a CA name string; nothing without "L=" and a following "CN=".
std::optional<std::pair<std::string, std::string>> caNameParts(std::string_view name);

struct DecodedCertificate {
    long version = 0;
    std::string serial;  // lowercase hexadecimal, empty when longer than 80 characters
    std::string notBefore;
    std::string notAfter;
    VlmInfo vlmInfo;
    OwnerAlgoParam owner;
    RsaPublicKey publicKey;
    std::string issuer;
    std::string subject;
    std::string issuerCommonName;
    std::string subjectCommonName;
};

// The certificate profile check of one DER certificate: 0 or a certificate error. `expectedCaModulus`
// must then appear as the key of a root or CA element; `importedKey` receives the certificate's
// public key; `someWithoutVlmInfo` tells that a chain element had no VlmInfo.
uint32_t VlmCertVerify(const Bytes& certificate, const Bytes* expectedCaModulus, ossl::Ptr<EVP_PKEY>* importedKey,
                       bool& someWithoutVlmInfo, DecodedCertificate* decoded);

struct PolicyCheck {
    bool evaluated = false;
    bool matched = false;
};
PolicyCheck checkServerPolicy(const Bytes& serverCertificate);

struct ServerVerification {
    std::string serverSerial;
    bool ocspConfirmed = false;
};
// TOLV_OK with the server's serial text and the OCSP flag, or a return code.
int verifyServer(const EPaymentMessage& message, ServerVerification& out);

}  // namespace epayment
