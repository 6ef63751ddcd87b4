// The bank's side of the e-payment exchange, for tests and the demo: a test PKI (platform root CA
// with VlmInfo, server, encryption and OCSP responder certificates, a card CA), a smart card made
// on a PKCS#11 token, complete signed messages with JPEG payment pictures, and the check of a
// reply as the bank's server makes it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "message_builder.h"

namespace epayment::bank {

using builder::Bytes;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

Key generateKey(int bits);
Bytes privateKeyPem(EVP_PKEY* key);
Key readPrivateKeyPem(const Bytes& pem);

// What a certificate says. Empty optional parts are left out.
struct CertificateProfile {
    std::vector<std::pair<std::string, std::string>> subject;  // {"C","BE"}, {"L","VELMAR"} ...
    long serial = 1;
    int validDays = 365;
    int notBeforeDaysAgo = 1;
    std::optional<std::string> vlmInfo;  // owner_algo_param, e.g. "V:1:C:1:root"
    std::vector<std::string> policies;   // certificate policy identifiers
    bool ca = false;
    std::string keyUsage;          // OpenSSL form: "digitalSignature,keyEncipherment"
    std::string extendedKeyUsage;  // "OCSPSigning"
    std::string ocspUrl;           // authority information access
};

// DER certificate of `publicKey` signed by `issuerKey` (self-signed without an issuer certificate).
Bytes makeCertificate(const CertificateProfile& profile, EVP_PKEY* publicKey, EVP_PKEY* issuerKey,
                      const Bytes* issuerCertificate);

struct Credential {
    Bytes certificate;
    Key key;
};

// The bank's PKI, written to and read from a folder (DER certificates, PEM keys).
struct BankPki {
    Credential root;        // platform CA, user type C
    Credential server;      // signs messages
    Credential encryption;  // decrypts encrypted replies
    Credential responder;   // signs OCSP responses
    Credential cardCa;      // issues the card certificates
};

struct PkiOptions {
    std::string locality = "VELMAR";
    std::string caCommonName = "Qorda Test Certification Authority";
    char serverUserType = 'A';
    // The identifiers in the server certificate (for environment "test" with SignerSubOID 77).
    std::vector<std::string> serverPolicies = {"2.16.56.1.9.77.45.1.6"};
    int keyBits = 2048;
};

// "C=BE, L=<locality>, O=CA, CN=<name>": the CA name string of the registry.
std::string caDistinguishedName(const PkiOptions& options);

BankPki makeBankPki(const PkiOptions& options);
bool writeBankPki(const BankPki& pki, const std::filesystem::path& folder);
std::optional<BankPki> readBankPki(const std::filesystem::path& folder);

// A JPEG picture of a payment (width x height, a pattern that depends on the index).
Bytes paymentPicture(std::size_t index, int width = 480, int height = 200);

struct MessageOptions {
    std::size_t payments = 1;
    bool encrypted = false;
    std::string keyAlgorithm = "RSA_OAEP";
    std::string dataAlgorithm = "AES 128";
    std::string pkiUserId = "123456789002";
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// The complete signed message. `cardAuthenticationCertificate` receives the encrypted payments.
std::optional<builder::MessageFields> messageFields(const BankPki& pki, const MessageOptions& options,
                                                    const Bytes& cardAuthenticationCertificate);
std::optional<Bytes> signedMessage(const BankPki& pki, const builder::MessageFields& fields);

// The parts of a verified reply.
struct VerifiedReply {
    bool encrypted = false;
    std::string serverSerial;
    std::string innerAlgorithm;
    std::string replyTime;
    std::string replyExpiry;
    uint32_t paymentCount = 0;
    std::vector<Bytes> references;
    Bytes authenticationCertificate;
    Bytes signatureCertificate;
};

// Checks a binary reply against the message it answers (its fields and its signed bytes), as the bank's server does: tag, version,
// flag and header, the second signature with the authentication certificate, the inner part
// (for an encrypted message first with the encryption key), the shared-key decryption of the
// signed data, each payment digest and reference, and the first signature with the signature
// certificate. An error text, or nothing with `out` filled.
std::optional<std::string> verifyReply(const BankPki& pki, const builder::MessageFields& fields, const Bytes& message,
                                       const Bytes& reply, VerifiedReply& out);

}  // namespace epayment::bank

namespace epayment::bank {

// One line of an OCSP responder's index file ("openssl ocsp -index") for a certificate.
std::string ocspIndexLine(const Bytes& certificate, bool revoked);

}  // namespace epayment::bank
