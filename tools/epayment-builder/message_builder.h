// Server-side builder of e-payment messages, for tests and test peers: lays out plain and
// encrypted-form messages from payments described in code. Every field can be set to a wrong
// value, so that tests can make each kind of faulty message.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "epayment/message.h"

namespace epayment::builder {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text);

struct Payment {
    Bytes recordData;
    Bytes reference;
    Bytes image;
    std::string detailUrl;  // written with its terminating zero
};

// The four blocks of the encrypted form, as the server sends them.
struct EncryptedPayments {
    Bytes sessionKey;  // least significant byte first
    std::string keyAlgorithm = "RSA_OAEP";
    std::string dataAlgorithm = "AES 128";
    Bytes block;  // initialisation vector followed by the CBC ciphertext
};

struct MessageFields {
    Bytes messageTag = bytesOf(kMessageTag);
    Bytes controlTag = Bytes(kControlTag.begin(), kControlTag.end());
    uint8_t encryptionFlag = 0;
    Bytes version = Bytes(kMessageVersion.begin(), kMessageVersion.end());
    std::string notBefore = "2024010100000000";
    std::string notAfter = "2024010200000000";
    Bytes pkiUserId = bytesOf("123456789002");
    Bytes serverCertificate;
    Bytes encryptionCertificate;
    Bytes reservedDigest = Bytes(kReservedDigestSize, 0x5A);
    std::optional<uint32_t> caCount;  // default: the number of entries of caList
    std::vector<Bytes> caList;
    PaymentsHeader paymentsHeader{};
    std::vector<Payment> payments;
    // When set, the encrypted form is written in place of the plain payments block (whatever
    // the encryption flag says).
    std::optional<EncryptedPayments> encryptedPayments;
    Bytes trailer;
    Bytes serverSignature;
};

// Where the parts of a built message start (offsets of their length fields, or of the field).
struct MessageLayout {
    std::size_t pkiUserId = 0;
    std::size_t serverCertificate = 0;
    std::size_t encryptionCertificate = 0;
    std::size_t caCount = 0;
    std::size_t paymentsSection = 0;
    std::size_t trailer = 0;
    std::size_t serverSignature = 0;
};

// A plain message with `paymentCount` sample payments, valid from one hour before `now` to one
// hour after it, with stand-in certificates and signature bytes.
MessageFields sampleMessage(std::size_t paymentCount, std::chrono::system_clock::time_point now);
// The same message in encrypted form: flag 1, and stand-in encrypted blocks.
MessageFields sampleEncryptedMessage(std::chrono::system_clock::time_point now);
Payment samplePayment(std::size_t index);

// The 16-digit timestamp of `when` (UTC).
std::string timestampAt(std::chrono::system_clock::time_point when);

Bytes buildPaymentsBlock(const PaymentsHeader& header, const std::vector<Payment>& payments);
Bytes buildMessage(const MessageFields& fields, MessageLayout* layout = nullptr);
std::string buildMessageText(const MessageFields& fields);

// Encrypts a payments block for the holder of `recipientCertificate` (DER) as the server does:
// a fresh session key for `dataAlgorithm` ("3DES", "AES 128" or "AES 256"), wrapped with the
// certificate's RSA key (OAEP for "RSA_OAEP", PKCS #1 v1.5 otherwise) and stored least significant
// byte first; the block is the IV field followed by the CBC ciphertext with standard padding. The
// IV field of "AES 256" is 32 bytes, of which the first 16 are the IV. Nothing on failure.
std::optional<EncryptedPayments> encryptPayments(const Bytes& paymentsBlock, const Bytes& recipientCertificate,
                                                 const std::string& keyAlgorithm, const std::string& dataAlgorithm);

// The server signature of a message: RSA PKCS #1 v1.5 with SHA-1 over the bytes from offset 32 up
// to the trailer's length field, then over bytes 0 to 31; least significant byte first.
std::optional<Bytes> signMessage(const Bytes& message, std::size_t trailerOffset, EVP_PKEY* privateKey);

// The message of `fields` with a real server signature made with `privateKey` (its signature
// bytes are replaced).
std::optional<Bytes> buildSignedMessage(MessageFields fields, EVP_PKEY* privateKey);

}  // namespace epayment::builder
