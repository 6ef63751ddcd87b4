/*
 * Provisions a PKCS#11 token as a test card. makeCard loads the module, initialises a token, sets
 * the SO and user PINs and, logged in as the user, calls makeKey once for each key pair. makeKey
 * generates the pair on the token and builds an RSA public key from the token's modulus and
 * exponent, or from a fresh software key. It has the card CA issue a certificate and stores it
 * through storeCertificate under the same CKA_ID and label as the keys. The CertificateState
 * options steer makeKey into the faulty variants, and every token call shares the one Session that
 * makeCard opens and closes before C_Finalize.
 */
#include "card_maker.h"

#include <dlfcn.h>

#include <cstring>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

namespace epayment::bank {

namespace {

// Token labels are fixed 32-byte blank-padded fields: longer text is cut and shorter text is
// padded, so "Qorda card" becomes its 10 characters followed by 22 spaces.
std::string padded(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Uses the two-call form of C_GetAttributeValue: the first call, with a null buffer, reports the
// length, and the second fills a buffer of that size. Either call failing yields empty bytes.
Bytes attribute(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (f->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return {};
    Bytes value(a.ulValueLen);
    a.pValue = value.data();
    if (f->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) return {};
    return value;
}

// Builds an RSA public key from the big-endian modulus and exponent read off the token. When the
// context or the import fails, the returned Key holds null, which makeKey reports as "public key".
Key publicKeyOf(const Bytes& modulus, const Bytes& exponent) {
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (context && EVP_PKEY_fromdata_init(context) == 1) EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    return Key(key);
}

// The module's function list and one open session, passed together to every token call below.
struct Session {
    CK_FUNCTION_LIST_PTR f = nullptr;
    CK_SESSION_HANDLE handle = 0;
};

// Stores the DER as a public token object (CKA_PRIVATE false), so it can be read without login,
// under the id and label of the matching key pair. Returns the failing call's name, or nothing.
std::optional<std::string> storeCertificate(Session& s, const Bytes& der, const Bytes& subject, const std::string& id,
                                            const std::string& label) {
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE templ[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &type, sizeof type},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &no, sizeof no},
        {CKA_ID, const_cast<char*>(id.data()), id.size()},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
        {CKA_SUBJECT, const_cast<uint8_t*>(subject.data()), subject.size()},
        {CKA_VALUE, const_cast<uint8_t*>(der.data()), der.size()},
    };
    CK_OBJECT_HANDLE object = 0;
    if (s.f->C_CreateObject(s.handle, templ, sizeof templ / sizeof templ[0], &object) != CKR_OK)
        return "C_CreateObject(certificate)";
    return std::nullopt;
}

// DER of the certificate's subject name, for CKA_SUBJECT; empty bytes when the certificate does
// not parse.
Bytes subjectOf(const Bytes& der) {
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x509) return {};
    unsigned char* encoded = nullptr;
    const int length = i2d_X509_NAME(X509_get_subject_name(x509), &encoded);
    Bytes out(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
    X509_free(x509);
    return out;
}

// Generates one key pair on the token and, unless withCertificate is false, issues and stores its
// certificate in the form its CertificateState asks for. The issued DER goes to certificate even
// when it is not stored, and serial becomes the certificate serial.
std::optional<std::string> makeKey(Session& s, const BankPki& pki, const CardOptions& options, bool authentication,
                                   long serial, Bytes& certificate, bool withCertificate = true) {
    // CKA_ID 01 is the authentication pair, 02 the signature pair and 03 the extra pair without a
    // certificate; the certificate object reuses the same id.
    const std::string id = !withCertificate ? "03" : authentication ? "01" : "02";
    const std::string& label = !withCertificate ? options.extraKeyLabel
                               : authentication ? options.authenticationLabel
                                                : options.signatureLabel;
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = static_cast<CK_ULONG>(options.keyBits);
    // Public exponent 65537 as big-endian bytes.
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    CK_BBOOL yes = CK_TRUE;
    // Only the authentication pair may encrypt and decrypt; the signature and extra pairs only
    // sign and verify.
    CK_BBOOL decrypts = authentication ? CK_TRUE : CK_FALSE;
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_ENCRYPT, &decrypts, sizeof decrypts},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_MODULUS_BITS, &bits, sizeof bits},
        {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
        {CKA_ID, const_cast<char*>(id.data()), id.size()},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_DECRYPT, &decrypts, sizeof decrypts},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_ID, const_cast<char*>(id.data()), id.size()},
        {CKA_LABEL, const_cast<char*>(label.data()), label.size()},
    };
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    // Both counts of 7 are the sizes of the two templates above and must change with them.
    if (s.f->C_GenerateKeyPair(s.handle, &mechanism, publicTemplate, 7, privateTemplate, 7, &publicKey, &privateKey) !=
        CKR_OK)
        return "C_GenerateKeyPair";
    // The extra pair stops here, with no certificate and certificate left unchanged.
    if (!withCertificate) return std::nullopt;
    const CertificateState state = authentication ? options.authenticationCertificate : options.signatureCertificate;
    // OfAnotherKey certifies a freshly made software key, so the certificate's key matches nothing
    // on the card; every other state certifies the public key just generated on the token.
    Key key = state == CertificateState::OfAnotherKey
                  ? generateKey(options.keyBits)
                  : publicKeyOf(attribute(s.f, s.handle, publicKey, CKA_MODULUS),
                                attribute(s.f, s.handle, publicKey, CKA_PUBLIC_EXPONENT));
    if (!key) return "public key";
    // The authentication certificate always carries pkiUserId; the signature certificate carries
    // signatureUserId when that is set.
    std::string userId = authentication || options.signatureUserId.empty() ? options.pkiUserId
                                                                           : options.signatureUserId;
    // The last check digit moved by one: the id no longer checks.
    if (state == CertificateState::BadSerialNumber && !userId.empty())
        userId.back() = userId.back() == '9' ? '0' : static_cast<char>(userId.back() + 1);
    CertificateProfile profile;
    // The subject serial number is the prefix followed by the user id, with the defaults
    // "BE000000123456789002".
    profile.subject = {{"C", "BE"},
                       {"CN", std::string("Test User (") + (authentication ? "Authentication" : "Signature") + ")"},
                       {"serialNumber", options.serialPrefix + userId}};
    profile.serial = serial;
    // Expired puts the start 30 days back and gives a negative validity length, so the period lies
    // in the past.
    if (state == CertificateState::Expired) {
        profile.notBeforeDaysAgo = 30;
        profile.validDays = -10;
    }
    // Authentication keys get digitalSignature and keyEncipherment, plus nonRepudiation when
    // asked; signature keys get nonRepudiation only.
    profile.keyUsage = authentication
                           ? (options.authenticationNonRepudiation ? "digitalSignature,nonRepudiation,keyEncipherment"
                                                                   : "digitalSignature,keyEncipherment")
                           : "nonRepudiation";
    certificate = makeCertificate(profile, key.get(), pki.cardCa.key.get(), &pki.cardCa.certificate);
    if (certificate.empty()) return "certificate";
    // Missing reports success, with the certificate made and returned but no object stored.
    if (state == CertificateState::Missing) return std::nullopt;
    if (state == CertificateState::Truncated) {
        // Keeps the first half of the bytes, rounded down, so a 1201-byte certificate stores 600.
        // The subject still comes from the full certificate.
        const Bytes half(certificate.begin(), certificate.begin() + static_cast<long>(certificate.size() / 2));
        return storeCertificate(s, half, subjectOf(certificate), id, label);
    }
    return storeCertificate(s, certificate, subjectOf(certificate), id, label);
}

}  // namespace

// On failure the error text names the step. Every return after C_Initialize finalises the module,
// and once the session is open it is also logged out and closed. out receives the certificates as
// issued.
std::optional<std::string> makeCard(const BankPki& pki, const CardOptions& options, Card& out) {
    void* library = dlopen(options.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return "cannot load " + options.modulePath;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!getList || getList(&f) != CKR_OK) return "C_GetFunctionList";
    if (f->C_Initialize(nullptr) != CKR_OK) return "C_Initialize";
    std::optional<std::string> error;
    // Every later return calls this first.
    auto finish = [&] { f->C_Finalize(nullptr); };
    CK_SLOT_ID slots[32];
    CK_ULONG count = 32;
    // CK_FALSE lists slots with and without a token, at most 32; having no slot at all is an
    // error.
    if (f->C_GetSlotList(CK_FALSE, slots, &count) != CKR_OK || count == 0) {
        finish();
        return "no slot";
    }
    // The free slot: the one whose token is not initialised yet.
    CK_SLOT_ID slot = slots[0];
    // The loop keeps the last slot in the list whose token is not initialised, and stays on the
    // first slot when none is free.
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK && !(info.flags & CKF_TOKEN_INITIALIZED)) slot = slots[i];
    }
    // Padded here because the token stores the label that way, and the search below compares all
    // 32 bytes.
    std::string label = padded(options.tokenLabel, 32);
    if (f->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(options.soPin.data())),
                       options.soPin.size(), reinterpret_cast<CK_UTF8CHAR_PTR>(label.data())) != CKR_OK) {
        finish();
        return "C_InitToken";
    }
    // The initialised token may move to another slot: find it by its label.
    count = 32;
    // Only slots with a token are listed now. When several tokens carry the label, the last one
    // wins; when none matches, the earlier slot is kept.
    f->C_GetSlotList(CK_TRUE, slots, &count);
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK && std::memcmp(info.label, label.data(), 32) == 0)
            slot = slots[i];
    }
    Session s{f, 0};
    if (f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s.handle) != CKR_OK) {
        finish();
        return "C_OpenSession";
    }
    auto pinOf = [](const std::string& pin) {
        return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
    };
    // The order matters: the SO session sets the user PIN with C_InitPIN, then the user logs in,
    // because the private key objects made below need a user session.
    if (f->C_Login(s.handle, CKU_SO, pinOf(options.soPin), options.soPin.size()) != CKR_OK ||
        f->C_InitPIN(s.handle, pinOf(options.pin), options.pin.size()) != CKR_OK || f->C_Logout(s.handle) != CKR_OK ||
        f->C_Login(s.handle, CKU_USER, pinOf(options.pin), options.pin.size()) != CKR_OK) {
        finish();
        return "PIN set-up";
    }
    // The card certificates get serials 0x2001 and 0x2002, and each later step runs only if the
    // ones before it succeeded.
    error = makeKey(s, pki, options, true, 0x2001, out.authenticationCertificate);
    if (!error && options.signatureKey) error = makeKey(s, pki, options, false, 0x2002, out.signatureCertificate);
    Bytes none;
    // The extra pair is made only when its label is set, with serial 0 and a throwaway buffer,
    // since no certificate is made for it.
    if (!error && !options.extraKeyLabel.empty()) error = makeKey(s, pki, options, false, 0, none, false);
    // The card CA certificate is stored under id "ca", apart from the key ids.
    if (!error && options.caCertificate)
        error = storeCertificate(s, pki.cardCa.certificate, subjectOf(pki.cardCa.certificate), "ca", "Card CA");
    // Logout, close and finalise run whether or not a key step failed; error keeps the first
    // failure.
    f->C_Logout(s.handle);
    f->C_CloseSession(s.handle);
    finish();
    return error;
}

}  // namespace epayment::bank
