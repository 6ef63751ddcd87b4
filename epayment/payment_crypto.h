// The symmetric encryption of the e-payment exchange: the payments block the server encrypted
// for the card, the reply's inner part under the shared key, and the inner part encrypted for
// the server's encryption certificate. Session keys travel least significant byte first;
// encrypted data is the IV field followed by the CBC ciphertext with standard padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "epayment/card_provider.h"
#include "epayment/message.h"
#include "epayment/pki.h"

namespace epayment {

struct DataAlgorithm {
    std::string_view name;
    uint32_t id;                      // 0x6603, 0x660E, 0x6610
    std::size_t keyLength;            // shared key and generated key bytes
    std::size_t rawSessionKeyLength;  // raw key of the external decryption variant
    std::size_t ivField;              // IV field of a received block
    std::size_t ivLength;             // IV written on encryption
};
// "3DES", "AES 128", "AES 256" exactly; nothing for another name.
std::optional<DataAlgorithm> dataAlgorithm(std::string_view name);

// The shared key of an algorithm (deployment value).
Bytes sharedKey(const DataAlgorithm& algorithm);

int decryptPayments(const EPaymentMessage& message, CardContext& authentication, Bytes& plain);

struct RecipientEncryption {
    Bytes sessionKey;  // least significant byte first
    Bytes block;       // IV then ciphertext
};
int encryptForRecipient(const Bytes& plain, const Bytes& recipientCertificate, std::string_view keyAlgorithm,
                        std::string_view dataAlgorithmName, RecipientEncryption& out);

// IV then ciphertext under the shared key; false on failure (the caller reports 57).
bool encryptInner(const Bytes& plain, std::string_view dataAlgorithmName, Bytes& out);

// CBC with standard padding; `key` of the cipher's length (a 21-byte 3DES key gets its parity bits).
bool cbcEncrypt(const DataAlgorithm& algorithm, const Bytes& key, const Bytes& iv, const Bytes& plain, Bytes& out);
bool cbcDecrypt(const DataAlgorithm& algorithm, const Bytes& key, const uint8_t* iv, const uint8_t* data,
                std::size_t length, Bytes& out);

}  // namespace epayment
