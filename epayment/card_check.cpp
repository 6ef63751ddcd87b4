/*
 * Checks that the inserted card belongs to the user named in an e-payment message, then makes the
 * reply's two card signatures. checkCard finds the card provider through a related personal-store
 * certificate, opens the default (authentication) container, picks the signature container and
 * checks both certificates, filling CardKeys. digestPaymentImages must then fill the payment
 * digests, buildSignedBlock signs with the signature key, and signSecond signs with the
 * authentication key. signSecond drops the signature context, so it must come last. Failures
 * become TOLV_ codes and are logged under call names.
 */
#include "epayment/card_check.h"

#include <algorithm>
#include <cstring>

#include <openssl/sha.h>

#include "epayment/cert_codes.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/external_times.h"
#include "epayment/ossl.h"
#include "epayment/return_codes.h"
#include "epayment/signing_dialogs.h"
#include "platform/certstore/cert_store.h"

namespace epayment {

namespace cs = platform::certstore;

namespace {

// Caps the provider name written to the failure log at 64 characters.
constexpr std::size_t kProviderNameLogLimit = 64;

// Lengths are compared first, so std::equal never reads past the end of b.
bool sameBytes(ByteView a, const Bytes& b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

bool inCaList(std::span<const ByteView> caList, const Bytes& certificate) {
    return std::any_of(caList.begin(), caList.end(), [&](ByteView entry) { return sameBytes(entry, certificate); });
}

// Little-endian: the value 5 becomes 05 00 00 00.
void put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes a length-prefixed block: a 4-byte little-endian length, then the bytes. For example,
// "SHA-1" becomes 05 00 00 00 followed by its five characters.
void putBlock(Bytes& out, const uint8_t* data, std::size_t length) {
    put32(out, static_cast<uint32_t>(length));
    out.insert(out.end(), data, data + length);
}

void putBlock(Bytes& out, std::string_view text) {
    putBlock(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The personal store's certificates related to this message, in store order.
template <class Visit>
bool forEachRelated(ByteView pkiUserId, std::span<const ByteView> caList, Visit visit) {
    // Opens the current user's MY store anew on each call. A store that cannot be opened is logged
    // and counts as no match.
    auto store = cs::openSystemStore(cs::Location::CurrentUser, "MY");
    if (!store) {
        logFailedCall("CertOpenStore(\"MY\")", 5);
        return false;
    }
    for (const auto& certificate : *store) {
        bool nonRepudiation = false;
        if (!IsUserCertRelatedToThisEP(pkiUserId, caList, certificate.der, nonRepudiation)) continue;
        // Stops at the first certificate for which visit returns true. Returning false lets the
        // scan go on.
        if (visit(certificate, nonRepudiation)) return true;
    }
    return false;
}

}  // namespace

// Keeps at most the first 12 bytes of the id and turns every byte outside printable ASCII into
// "?", so the id can be put into log lines as text.
std::string userIdText(const EPaymentMessage& message) {
    std::string text(message.pkiUserId.begin(), message.pkiUserId.end());
    if (text.size() > 12) text.resize(12);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    return text;
}

// Accepts a certificate only when all of these hold: its chain builds without error status, the
// chain starts with the certificate itself, every certificate between it and the last one is in
// caList, and its decoded user id equals pkiUserId. nonRepudiation is written only on success.
bool IsUserCertRelatedToThisEP(ByteView pkiUserId, std::span<const ByteView> caList, const Bytes& certificate,
                               bool& nonRepudiation) {
    logTrace(formatText("IsUserCertRelatedToThisEP, certificate serial# %s", serialHex(certificate).c_str()));
    const auto chain = buildChain(certificate);
    if (!chain) {
        logTrace("Failed call to CertVerifyCertificateChainPolicy");
        return false;
    }
    if (chain->error != 0) {
        logTrace(formatText("dwErrorStatus is 0x%08lx after CertGetCertificateChain",
                            static_cast<unsigned long>(chain->error)));
        return false;
    }
    if (chain->elements.empty() || chain->elements.front() != certificate) {
        logTrace("1st cert of the chain is not the submitted cert");
        return false;
    }
    // The first element (the user certificate) and the last (the root) are skipped. For example, a
    // chain of user, issuing CA and root checks only the issuing CA, and a two-element chain
    // checks nothing.
    for (std::size_t i = 1; i + 1 < chain->elements.size(); ++i) {
        if (!inCaList(caList, chain->elements[i])) {
            logTrace("i>=dwNrCAs");
            return false;
        }
    }
    UserIdentity identity;
    if (LuxCertDecode(certificate, identity) != 0) {
        logTrace("Failed call to LuxCertDecode");
        return false;
    }
    if (!sameBytes(pkiUserId, Bytes(identity.pkiUserId.begin(), identity.pkiUserId.end()))) {
        logTrace("PKI user id does not match");
        return false;
    }
    nonRepudiation = identity.nonRepudiation;
    return true;
}

// Uses the provider of the first related certificate that has a non-empty provider name.
// Certificates without one are logged and passed over. On success, the name is also passed to
// rememberCardProvider.
int findCardProvider(ByteView pkiUserId, std::span<const ByteView> caList, std::string& providerName) {
    const bool found = forEachRelated(pkiUserId, caList, [&](const cs::Certificate& certificate, bool) {
        auto info = cs::keyProviderInfo(cs::Location::CurrentUser, "MY", certificate.thumbprint);
        if (!info || info->providerName.empty()) {
            logFailedCall("CertGetCertificateContextProperty(NULL)", 0x80092004);  // CRYPT_E_NOT_FOUND
            return false;
        }
        providerName = info->providerName;
        return true;
    });
    if (!found) return TOLV_E_USER_ID_PAYMENT;
    rememberCardProvider(providerName);
    return TOLV_OK;
}

// Stops at the first failing card call. The key and key certificate failures give TOLV_E_CARD_KEY,
// and a missing card CA certificate gives TOLV_E_CARD_CA.
int readCardKey(CardContext& context, uint32_t keySpec, UserCertInfo& out) {
    if (const uint32_t error = context.userKey(keySpec)) {
        logFailedCall("CryptGetUserKey", error);
        return TOLV_E_CARD_KEY;
    }
    if (const uint32_t error = context.keyCertificate(keySpec, out.certificate)) {
        logFailedCall("CryptGetKeyParam", error);
        return TOLV_E_CARD_KEY;
    }
    if (const uint32_t error = context.cardCaCertificate(keySpec, out.caCertificate)) {
        logFailedCall("CryptGetKeyParam(GKP_CERTIFICATE_ROOT)", error);
        return TOLV_E_CARD_CA;
    }
    logTrace("Succeeded call to CryptGetKeyParam(GKP_CERTIFICATE_ROOT)");
    return TOLV_OK;
}

// Picks the signature container among the card's containers other than the default one, which
// checkCard uses for authentication. With names D, S and default D, the result is S. With no other
// name, or one other name but D missing, it fails. With two or more other names, the personal
// store decides.
int findSignatureContainer(CardContext& authentication, ByteView pkiUserId, std::span<const ByteView> caList,
                           std::string& containerName) {
    std::string defaultName;
    if (const uint32_t error = authentication.uniqueContainerName(defaultName)) {
        logFailedCall("CryptGetProvParam(PP_UNIQUE_CONTAINER)", error);
        return TOLV_E_SIG_CONTAINER;
    }
    std::vector<std::string> names;
    if (const uint32_t error = authentication.enumContainers(names)) {
        logFailedCall("CryptGetProvParam(PP_ENUMCONTAINERS,CRYPT_FIRST)", error);
        return TOLV_E_SIG_CONTAINER;
    }
    bool defaultSeen = false;
    std::vector<std::string> others;
    for (const auto& name : names) {
        if (name == defaultName) defaultSeen = true;
        else others.push_back(name);
    }
    // A missing default is only logged here, but it makes the single-other-container case fail
    // below.
    if (!defaultSeen)
        logControl(formatText("No container name found matching the default container \"%s\"", defaultName.c_str()));
    if (others.empty() && defaultSeen) {
        logError(formatText("No container found other than the default key container \"%s\"", defaultName.c_str()));
        return TOLV_E_SIG_CONTAINER;
    }
    if (others.size() == 1) {
        if (!defaultSeen) {
            logError(formatText("No signature key container could be identified (dwNrNonDefCont=%d)", 1));
            return TOLV_E_SIG_CONTAINER;
        }
        containerName = others.front();
        logTrace(formatText("Assuming \"%s\" as signature container name", containerName.c_str()));
        return TOLV_OK;
    }
    // With several candidates, the container named by the first related non-repudiation
    // certificate that carries a container name is taken.
    if (others.size() >= 2) {
        const bool found = forEachRelated(
            pkiUserId, caList, [&](const cs::Certificate& certificate, bool nonRepudiation) {
                if (!nonRepudiation) return false;
                auto info = cs::keyProviderInfo(cs::Location::CurrentUser, "MY", certificate.thumbprint);
                if (!info || info->containerName.empty()) return false;
                containerName = info->containerName;
                return true;
            });
        if (found) {
            logTrace(formatText("Assuming \"%s\" as signature container name", containerName.c_str()));
            return TOLV_OK;
        }
    }
    // Also reached when there is no container other than the default and the default is missing,
    // in which case the logged count is 0.
    logError(formatText("No signature key container could be identified (dwNrNonDefCont=%d)",
                        static_cast<int>(others.size())));
    return TOLV_E_SIG_CONTAINER;
}

// Returns 0, or the chain's own error code, or a fixed error. Unlike IsUserCertRelatedToThisEP, it
// also requires that the element right after the certificate is the CA certificate read from the
// card. kind only changes the log wording.
uint32_t verifyCardChain(const Bytes& certificate, const UserCertInfo& info, std::span<const ByteView> caList) {
    const char* kind = info.nonRepudiation ? "signature" : "authentication";
    const auto chain = buildChain(certificate);
    if (!chain) return TRUST_E_FAIL;
    if (chain->elements.empty() || chain->elements.front() != certificate) {
        logError("Unexpected certificate chain returned by CertGetCertificateChain");
        return TRUST_E_FAIL;
    }
    if (chain->error != 0) {
        if (chain->errorDepth < 0)
            logError(formatText("Error 0x%08lx returned by the verification of the %s certicate chain",
                                static_cast<unsigned long>(chain->error), kind));
        else
            logError(formatText("Error 0x%08lx from the verification of certificate %d (of %d) of the %s chain",
                                static_cast<unsigned long>(chain->error), chain->errorDepth,
                                static_cast<int>(chain->elements.size()), kind));
        return chain->error;
    }
    logTrace(formatText("Certificate chain of the %s key successfully verified", kind));
    // elements[1] is the certificate that issued the card certificate. A chain of one certificate
    // always fails here.
    if (chain->elements.size() < 2 || chain->elements[1] != info.caCertificate) {
        logError(formatText(
            "The verified %s certificate chain does not include the CA certificate retrieved from the card", kind));
        return CERT_E_ISSUERCHAINING;
    }
    // As in IsUserCertRelatedToThisEP, only the certificates between the card certificate and the
    // root must be authorised.
    for (std::size_t i = 1; i + 1 < chain->elements.size(); ++i) {
        if (!inCaList(caList, chain->elements[i])) {
            logError(formatText("CA certificate %d (of %d for the root) in the %s chain is not authorized",
                                static_cast<int>(i), static_cast<int>(chain->elements.size() - 1), kind));
            return CERT_E_UNTRUSTEDCA;
        }
    }
    return 0;
}

// On success, keys holds the provider name, both contexts, the provider module hold and both
// certificates. On an early return, part of keys may already be filled.
int checkCard(const EPaymentMessage& message, SigningDialogs& dialogs, CardKeys& keys) {
    const auto caList = message.authorisedCAs();
    if (findCardProvider(message.pkiUserId, caList, keys.providerName) != TOLV_OK) {
        logError(formatText(
            "Failed to retrieve the provider name from the user certificate properties: no certificate could "
            "be found in the Personal store for PKI user id %s",
            userIdText(message).c_str()));
        return TOLV_E_USER_ID_PAYMENT;
    }
    // An empty container name opens the default container, used as the authentication container.
    // NTE_BAD_KEYSET leads to the card wait dialog, which is expected to leave the context in
    // keys.authenticationContext when it returns WAIT_CARD_READY.
    uint32_t error = CardContext::acquire(keys.providerName, "", keys.authenticationContext);
    if (error == NTE_BAD_KEYSET) {
        const int waited = dialogs.waitForCard(keys.providerName, keys.authenticationContext);
        logTrace("Return from DialogBoxParam(IntroDlgProc)");
        if (waited == WAIT_CARD_CANCELLED) {
            logError("PIN presentation cancelled by operator or timed out");
            return TOLV_E_CARD_CANCELLED;
        }
        // Any other wait result, or a ready result with no context, counts as a failed wait.
        if (waited != WAIT_CARD_READY || !keys.authenticationContext) return TOLV_E_CARD_WAIT;
    } else if (error != 0) {
        logFailedCall(
            formatText("CryptAcquireContext(\"%s\")", keys.providerName.substr(0, kProviderNameLogLimit).c_str()),
            error);
        return TOLV_E_CARD_CONTEXT;
    }

    keys.providerModule = keys.authenticationContext->moduleHold();
    UserCertInfo authentication;
    if (const int code = readCardKey(*keys.authenticationContext, AT_KEYEXCHANGE, authentication)) return code;
    UserIdentity authenticationIdentity;
    if (LuxCertDecode(authentication.certificate, authenticationIdentity) != 0) return TOLV_E_AUTH_CERT;
    authentication.pkiUserId = authenticationIdentity.pkiUserId;
    authentication.nonRepudiation = authenticationIdentity.nonRepudiation;
    // The two certificates are told apart by key usage: the authentication key must lack
    // non-repudiation and the signature key must have it.
    if (authentication.nonRepudiation) {
        logError("Unexpected non-repudiation key usage in the authentication certificate");
        return TOLV_E_KEY_USAGE;
    }

    std::string signatureContainer;
    if (const int code = findSignatureContainer(*keys.authenticationContext, message.pkiUserId, caList,
                                                signatureContainer))
        return code;
    error = CardContext::acquire(keys.providerName, signatureContainer, keys.signatureContext);
    if (error != 0) {
        logFailedCall("CryptAcquireContext", error);
        return TOLV_E_SIG_CONTEXT;
    }
    UserCertInfo signature;
    if (const int code = readCardKey(*keys.signatureContext, AT_SIGNATURE, signature)) return code;
    UserIdentity signatureIdentity;
    if (LuxCertDecode(signature.certificate, signatureIdentity) != 0) return TOLV_E_SIG_CERT;
    signature.pkiUserId = signatureIdentity.pkiUserId;
    signature.nonRepudiation = signatureIdentity.nonRepudiation;
    if (!signature.nonRepudiation) {
        logError("The signature certificate does not have the non-repudiation key usage");
        return TOLV_E_KEY_USAGE;
    }
    // Three user ids must agree: those of the signature certificate, the authentication
    // certificate and the message.
    if (signature.pkiUserId != authentication.pkiUserId) {
        logError("The PKI user id in the signature and authentication certificates don't correspond");
        return TOLV_E_USER_ID_CARD;
    }
    if (!sameBytes(message.pkiUserId, Bytes(authentication.pkiUserId.begin(), authentication.pkiUserId.end()))) {
        logError(formatText("The PKI user id in the incoming payment (%s) does not match the one (%s) of the card",
                            userIdText(message).c_str(), authentication.pkiUserId.c_str()));
        return TOLV_E_USER_ID_PAYMENT;
    }
    // The chains are verified only after the cheaper identity checks have passed.
    if (verifyCardChain(authentication.certificate, authentication, caList) != 0) return TOLV_E_AUTH_CHAIN;
    if (verifyCardChain(signature.certificate, signature, caList) != 0) return TOLV_E_SIG_CHAIN;
    // The certificates move into keys only after every check has passed, so a failed check leaves
    // them unset.
    keys.authenticationCertificate = std::move(authentication.certificate);
    keys.signatureCertificate = std::move(signature.certificate);
    return TOLV_OK;
}

// Makes one SHA-1 digest per payment image, in payment order, replacing any earlier digests.
// buildSignedBlock refuses to work unless the counts match. An empty payment list gives no digests
// and TOLV_OK.
int digestPaymentImages(const EPaymentMessage& message, CardKeys& keys) {
    keys.paymentCount = message.payments.size();
    keys.paymentDigests.clear();
    for (const auto& payment : message.payments) {
        Sha1Digest digest{};
        if (!SHA1(payment.image.data(), payment.image.size(), digest.data())) {
            logFailedCall("CryptHashData", NTE_FAIL);
            return TOLV_E_HASH;
        }
        keys.paymentDigests.push_back(digest);
    }
    return TOLV_OK;
}

// Checks an RSA PKCS#1 v1.5 signature over a SHA-1 digest with the certificate's public key. The
// signature is reversed first because EVP_PKEY_verify takes it most significant byte first, so
// signSha1's output is treated as least significant byte first.
bool autoVerify(const Bytes& certificate, const uint8_t digest[20], const Bytes& signature) {
    auto x509 = ossl::certificate(certificate);
    if (!x509) {
        logFailedCall("CertCreateCertificateContext", CRYPT_E_ASN1_BADTAG);
        return false;
    }
    EVP_PKEY* key = X509_get0_pubkey(x509.get());
    ossl::Ptr<EVP_PKEY_CTX> context(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) != 1) {
        logFailedCall("CryptImportPublicKeyInfo", NTE_BAD_DATA);
        return false;
    }
    const Bytes reversed(signature.rbegin(), signature.rend());
    if (EVP_PKEY_verify(context.get(), reversed.data(), reversed.size(), digest, 20) != 1) {
        logFailedCall("CryptVerifySignature", NTE_BAD_SIGNATURE);
        return false;
    }
    return true;
}

namespace {

// Hashes paymentsHeader, then each payment's digest and reference, then serverSignature, all
// concatenated without length prefixes. Unlike buildSignedBlock's layout, the count and the labels
// are left out. The hash is signed with the signature key and accepted only after autoVerify
// succeeds.
int signFirst(const EPaymentMessage& message, CardKeys& keys, Bytes& signature) {
    Bytes data(message.paymentsHeader.begin(), message.paymentsHeader.end());
    for (std::size_t i = 0; i < message.payments.size(); ++i) {
        data.insert(data.end(), keys.paymentDigests[i].begin(), keys.paymentDigests[i].end());
        data.insert(data.end(), message.payments[i].reference.begin(), message.payments[i].reference.end());
    }
    data.insert(data.end(), message.serverSignature.begin(), message.serverSignature.end());
    uint8_t digest[20];
    if (!SHA1(data.data(), data.size(), digest)) {
        logFailedCall("CryptHashData", NTE_FAIL);
        return TOLV_E_FIRST_SIGNATURE;
    }
    if (const uint32_t error = keys.signatureContext->userKey(AT_SIGNATURE)) {
        logFailedCall("CryptGetUserKey", error);
        return TOLV_E_FIRST_SIGNATURE;
    }
    uint32_t signError = 0;
    {
        // The scope limits the ExternalTimer to the card signing call alone.
        ExternalTimer timer(&ExternalTimes::signatures);
        signError = keys.signatureContext->signSha1(AT_SIGNATURE, digest, signature);
    }
    if (const uint32_t error = signError) {
        // Only a cancel by the user maps to TOLV_E_PIN_CANCELLED. Every other signing error is
        // logged and gives TOLV_E_FIRST_SIGNATURE.
        if (error == SCARD_W_CANCELLED_BY_USER) return TOLV_E_PIN_CANCELLED;
        logFailedCall("CryptSignHash", error);
        return TOLV_E_FIRST_SIGNATURE;
    }
    if (!autoVerify(keys.signatureCertificate, digest, signature)) {
        logError("Auto-verif of first signature failed");
        return TOLV_E_FIRST_SIGNATURE;
    }
    logTrace("First signature completed");
    return TOLV_OK;
}

}  // namespace

// Layout: a "SHA-1" block, the payment count as 4 bytes, the raw header, a digest block and a
// reference block per payment, then blocks for the server signature, "RSA_SIGN", the signature and
// the signature certificate. Everything except the count and the header is length-prefixed. With
// one payment, the first digest block starts at byte 13 plus the header size.
int buildSignedBlock(const EPaymentMessage& message, CardKeys& keys, Bytes& signedBlock) {
    // Catches a call made before digestPaymentImages, or with digests made for a different
    // message.
    if (keys.paymentDigests.size() != message.payments.size()) return TOLV_E_INTERNAL;
    Bytes signature;
    if (const int code = signFirst(message, keys, signature)) return code;
    // Cleared only after signing succeeds, so a failed signature leaves signedBlock as it was.
    signedBlock.clear();
    putBlock(signedBlock, "SHA-1");
    put32(signedBlock, static_cast<uint32_t>(message.payments.size()));
    signedBlock.insert(signedBlock.end(), message.paymentsHeader.begin(), message.paymentsHeader.end());
    for (std::size_t i = 0; i < message.payments.size(); ++i) {
        putBlock(signedBlock, keys.paymentDigests[i].data(), keys.paymentDigests[i].size());
        putBlock(signedBlock, message.payments[i].reference.data(), message.payments[i].reference.size());
    }
    putBlock(signedBlock, message.serverSignature.data(), message.serverSignature.size());
    putBlock(signedBlock, "RSA_SIGN");
    putBlock(signedBlock, signature.data(), signature.size());
    putBlock(signedBlock, keys.signatureCertificate.data(), keys.signatureCertificate.size());
    return TOLV_OK;
}

// Releases the signature context, then the authentication context, and reopens the default
// container before signing. After this call keys.signatureContext is empty, so signFirst, which
// dereferences it, cannot run again on the same keys.
int signSecond(CardKeys& keys, const Bytes& data, Bytes& signature) {
    if (keys.signatureContext && keys.signatureContext->release() != 0) {
        logFailedCall("CryptReleaseContext(Sig container)", NTE_FAIL);
        return TOLV_E_RELEASE_CONTEXT;
    }
    keys.signatureContext.reset();
    if (keys.authenticationContext && keys.authenticationContext->release() != 0) {
        logFailedCall("CryptReleaseContext(default container)", NTE_FAIL);
        return TOLV_E_RELEASE_CONTEXT;
    }
    keys.authenticationContext.reset();
    if (const uint32_t error = CardContext::acquire(keys.providerName, "", keys.authenticationContext)) {
        logFailedCall("CryptAcquireContext(default container)", error);
        return TOLV_E_REOPEN_CONTEXT;
    }
    uint8_t digest[20];
    SHA1(data.data(), data.size(), digest);
    // Uses the exchange key of the reopened default container, the one whose certificate checkCard
    // stored as the authentication certificate.
    if (const uint32_t error = keys.authenticationContext->userKey(AT_KEYEXCHANGE)) {
        logFailedCall("CryptGetUserKey", error);
        return TOLV_E_SECOND_SIGNATURE;
    }
    uint32_t signError = 0;
    {
        ExternalTimer timer(&ExternalTimes::signatures);
        signError = keys.authenticationContext->signSha1(AT_KEYEXCHANGE, digest, signature);
    }
    if (const uint32_t error = signError) {
        logFailedCall("CryptSignHash", error);
        return TOLV_E_SECOND_SIGNATURE;
    }
    // The signature is checked against the authentication certificate kept by checkCard, so a key
    // from another card would fail here.
    if (!autoVerify(keys.authenticationCertificate, digest, signature)) {
        logError("Auto-verif of 2nd signature failed");
        return TOLV_E_SECOND_SIGNATURE;
    }
    logTrace("Second signature completed");
    return TOLV_OK;
}

}  // namespace epayment
