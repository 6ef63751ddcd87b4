// The user's smart card: provider lookup through the personal store, the two containers, the
// card's certificates and their checks, the payment digests and the two signatures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "epayment/card_provider.h"
#include "epayment/message.h"
#include "epayment/pki.h"

namespace epayment {

class SigningDialogs;

struct UserCertInfo {
    std::string pkiUserId;
    bool nonRepudiation = false;
    Bytes certificate;
    Bytes caCertificate;
};

using Sha1Digest = std::array<uint8_t, 20>;

struct CardKeys {
    std::size_t paymentCount = 0;
    std::unique_ptr<CardContext> signatureContext;
    std::unique_ptr<CardContext> authenticationContext;
    std::vector<Sha1Digest> paymentDigests;
    Bytes signatureCertificate;
    Bytes authenticationCertificate;
    std::string serverSerial;
    bool ocspConfirmed = false;
    std::string providerName;
    std::shared_ptr<const void> providerModule;  // held for the whole request
};

// The message's user id as text (it may hold any bytes) and its first 12 characters for logs.
std::string userIdText(const EPaymentMessage& message);

bool IsUserCertRelatedToThisEP(ByteView pkiUserId, std::span<const ByteView> caList, const Bytes& certificate,
                               bool& nonRepudiation);
// 0 with the provider name, or TOLV_E_USER_ID_PAYMENT.
int findCardProvider(ByteView pkiUserId, std::span<const ByteView> caList, std::string& providerName);
int readCardKey(CardContext& context, uint32_t keySpec, UserCertInfo& out);
int findSignatureContainer(CardContext& authentication, ByteView pkiUserId, std::span<const ByteView> caList,
                           std::string& containerName);
uint32_t verifyCardChain(const Bytes& certificate, const UserCertInfo& info, std::span<const ByteView> caList);

int checkCard(const EPaymentMessage& message, SigningDialogs& dialogs, CardKeys& keys);

int digestPaymentImages(const EPaymentMessage& message, CardKeys& keys);
// SignedBlock: the first signature is made here (signFirst) and checked again.
int buildSignedBlock(const EPaymentMessage& message, CardKeys& keys, Bytes& signedBlock);
// The second signature over `data`, on a fresh default-container context.
int signSecond(CardKeys& keys, const Bytes& data, Bytes& signature);
// Verifies a signature (least significant byte first) of a SHA-1 digest with a certificate's key.
bool autoVerify(const Bytes& certificate, const uint8_t digest[20], const Bytes& signature);

}  // namespace epayment
