// A test smart card on a PKCS#11 token (SoftHSM2 in tests and the demo): the token initialised
// with a PIN, an authentication key pair (decrypt, sign) and a signature key pair (sign), each
// with its certificate issued by the bank's card CA, and the card CA's certificate.
#pragma once

#include <optional>
#include <string>

#include "bank_pki.h"

namespace epayment::bank {

// How a key's certificate is kept on the card: sound, or one of the damages of a faulty card.
enum class CertificateState {
    Sound,
    Missing,          // no certificate object for the key
    BadSerialNumber,  // the subject serial number's check digits are wrong
    Expired,          // its validity ended before today
    OfAnotherKey,     // issued for a key that is not on the card
    Truncated,        // the certificate object holds the first half of the certificate only
};

struct CardOptions {
    std::string modulePath;  // the PKCS#11 module
    std::string tokenLabel = "Qorda card";
    std::string pin = "123456";
    std::string soPin = "12345678";
    std::string pkiUserId = "123456789002";
    std::string signatureUserId;            // empty: the same user as the authentication key
    std::string serialPrefix = "BE000000";  // first eight characters of the subject serial number
    std::string authenticationLabel = "Authentication";
    std::string signatureLabel = "Signature";
    bool signatureKey = true;  // false: a card with the default container only
    bool authenticationNonRepudiation = false;
    std::string extraKeyLabel;  // a third key pair (no certificate) under this label
    CertificateState authenticationCertificate = CertificateState::Sound;
    CertificateState signatureCertificate = CertificateState::Sound;
    bool caCertificate = true;  // false: the card CA's certificate is not on the card
    int keyBits = 2048;
};

struct Card {
    // As made, also when not stored on the card.
    Bytes authenticationCertificate;
    Bytes signatureCertificate;
};

// Initialises the first free slot's token and provisions it; an error text on failure.
std::optional<std::string> makeCard(const BankPki& pki, const CardOptions& options, Card& out);

}  // namespace epayment::bank
