/*
 * Checks a program file's appended PKCS#7 signature in two passes over the same file.
 * verifySignature opens the file into a SignedFile and checks the first signer's content digest
 * and signature, its code-signing usage and its chain to the machine ROOT store. It then walks the
 * chain of first countersignatures, each verified over its parent's signature value and chained to
 * the same store. acceptedSigner reopens the file and walks the same signer chain, looking for a
 * certificate whose public key digest is in the pinned list. verifyProgramFile runs the second
 * pass only after the first returned 0, and publicKeyDigest gives the same digest form for a
 * standalone certificate.
 */
#include "launchers/trust/trust_check.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "launchers/trust/appended_signature.h"
#include "launchers/trust/root_store.h"
#include "launchers/trust/trust_codes.h"
#include "platform/certstore/chain_errors.h"

namespace launchers::trust {

namespace {

// Turns an OpenSSL free function, given as a template argument, into a unique_ptr deleter, so each
// owning alias below frees its object with the matching function.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using EkuPtr = std::unique_ptr<EXTENDED_KEY_USAGE, Deleter<EXTENDED_KEY_USAGE_free>>;

// An empty file yields an empty vector; nullopt means the file could not be opened or a read set
// the bad bit.
std::optional<std::vector<unsigned char>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The file, its signature block and the decoded SignedData.
struct SignedFile {
    // The whole file; the signed content is its first signature.contentLength bytes.
    std::vector<unsigned char> bytes;
    AppendedSignature signature;
    // Owns the decoded SignedData; the raw pointers returned by certificates() and firstSigner()
    // live only as long as this does.
    Pkcs7Ptr pkcs7;

    // Reads d.sign without checks, which depends on openSignedFile having confirmed a signed type
    // with a non-null d.sign.
    STACK_OF(X509) * certificates() const { return pkcs7->d.sign->cert; }
    // Only the first signer is ever used; null when the SignedData lists none.
    PKCS7_SIGNER_INFO* firstSigner() const {
        STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(pkcs7.get());
        return signers && sk_PKCS7_SIGNER_INFO_num(signers) > 0 ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
    }
};

// 0 and the opened file, or the stage 1 code.
int32_t openSignedFile(const std::string& path, SignedFile& file) {
    auto bytes = readFile(path);
    if (!bytes) return CRYPT_E_FILE_ERROR;
    file.bytes = std::move(*bytes);
    auto signature = findAppendedSignature(file.bytes);
    if (!signature) return TRUST_E_NOSIGNATURE;
    file.signature = *signature;
    // d2i_PKCS7 advances the pointer it is given, hence the local copy der.
    const unsigned char* der = file.signature.pkcs7.data();
    file.pkcs7.reset(d2i_PKCS7(nullptr, &der, static_cast<long>(file.signature.pkcs7.size())));
    if (!file.pkcs7) return CRYPT_E_ASN1_BADTAG;
    // A PKCS7 of another content type, or one without a SignedData body, counts as unsigned rather
    // than malformed.
    if (!PKCS7_type_is_signed(file.pkcs7.get()) || !file.pkcs7->d.sign) return TRUST_E_NOSIGNATURE;
    return 0;
}

// Matches the certificates carried in the signature by issuer name and serial number; null when
// either input is missing or nothing matches.
X509* signerCertificate(STACK_OF(X509) * certificates, PKCS7_SIGNER_INFO* signer) {
    if (!certificates || !signer || !signer->issuer_and_serial) return nullptr;
    return X509_find_by_issuer_and_serial(certificates, signer->issuer_and_serial->issuer,
                                          signer->issuer_and_serial->serial);
}

// The signer's first countersignature (unauthenticated attribute 1.2.840.113549.1.9.6), decoded.
SignerInfoPtr firstCountersigner(PKCS7_SIGNER_INFO* signer) {
    ASN1_TYPE* value = PKCS7_get_attribute(signer, NID_pkcs9_countersignature);
    // Any value other than a non-empty SEQUENCE is treated as if there were no countersignature.
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) return nullptr;
    const unsigned char* der = value->value.sequence->data;
    // Also null when the bytes do not decode; verifySignature tells that case apart by asking for
    // the attribute again.
    return SignerInfoPtr(d2i_PKCS7_SIGNER_INFO(nullptr, &der, value->value.sequence->length));
}

// Checks one signer's signature over `signedBytes` (the content, or the parent's signature value
// for a countersigner): the messageDigest attribute against their digest, then the signature over
// the authenticated attributes (or over the bytes when there are none).
int32_t verifySignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, const unsigned char* signedBytes,
                         size_t signedLength, int32_t digestFailure) {
    // The digest follows the signer's own algorithm OID; a missing digest, key or signature value
    // reports digestFailure, the caller's code for this signer.
    const EVP_MD* md = EVP_get_digestbyobj(signer->digest_alg->algorithm);
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (!md || !key || !signer->enc_digest) return digestFailure;
    MdCtxPtr context(EVP_MD_CTX_new());
    if (!context) return digestFailure;

    // With authenticated attributes there are two checks: the content digest must equal the
    // recorded messageDigest, then the signature must verify over the DER encoding of the
    // attributes.
    if (sk_X509_ATTRIBUTE_num(signer->auth_attr) > 0) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        if (!EVP_Digest(signedBytes, signedLength, digest, &digestLength, md, nullptr)) return digestFailure;
        ASN1_OCTET_STRING* recorded = PKCS7_digest_from_attributes(signer->auth_attr);
        if (!recorded || static_cast<unsigned>(recorded->length) != digestLength ||
            CRYPTO_memcmp(recorded->data, digest, digestLength) != 0)
            return digestFailure;
        unsigned char* attributes = nullptr;
        // OpenSSL allocates the encoded attributes into the attributes buffer, which is freed
        // after the signature check.
        int attributesLength = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(signer->auth_attr), &attributes,
                                             ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
        if (attributesLength <= 0) return digestFailure;
        int ok = EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
                 EVP_DigestVerify(context.get(), signer->enc_digest->data, signer->enc_digest->length, attributes,
                                  static_cast<size_t>(attributesLength)) == 1;
        OPENSSL_free(attributes);
        // For the file's own signer (digestFailure TRUST_E_BAD_DIGEST) a matching digest with a
        // failing signature becomes NTE_BAD_SIGNATURE; a countersigner keeps its own code.
        return ok ? 0 : (digestFailure == TRUST_E_BAD_DIGEST ? NTE_BAD_SIGNATURE : digestFailure);
    }
    // Without attributes the signature is verified directly over signedBytes, with no separate
    // digest comparison.
    int ok = EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
             EVP_DigestVerify(context.get(), signer->enc_digest->data, signer->enc_digest->length, signedBytes,
                              signedLength) == 1;
    return ok ? 0 : digestFailure;
}

// The certificate's chain to the ROOT store, with the signature's certificates as intermediates.
int32_t verifyChain(X509_STORE* roots, X509* certificate, STACK_OF(X509) * intermediates) {
    // The ROOT store supplies the anchors and the signature's certificates serve as untrusted
    // intermediates; a context that cannot be built counts as not trusted.
    StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), roots, certificate, intermediates) != 1)
        return TRUST_E_SUBJECT_NOT_TRUSTED;
    if (X509_verify_cert(context.get()) == 1) return 0;
    // chainErrorCode maps the OpenSSL error to a Windows code; an error without a mapping falls
    // back to TRUST_E_SUBJECT_NOT_TRUSTED.
    const auto code = platform::certstore::chainErrorCode(X509_STORE_CTX_get_error(context.get()));
    return code ? static_cast<int32_t>(*code) : TRUST_E_SUBJECT_NOT_TRUSTED;
}

// A code signer's certificate either names no extended key usage or includes code signing.
bool mayCodeSign(X509* certificate) {
    // Set by X509_get_ext_d2i to tell a missing extension (-1) from one that occurs more than once
    // (-2) or fails to decode; only -1 passes.
    int critical = 0;
    EkuPtr usages(
        static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(certificate, NID_ext_key_usage, &critical, nullptr)));
    if (!usages) return critical == -1;  // -1: no such extension; otherwise it did not decode
    for (int i = 0; i < sk_ASN1_OBJECT_num(usages.get()); ++i) {
        int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(usages.get(), i));
        // anyExtendedKeyUsage counts as code signing too; a list with neither usage is refused.
        if (nid == NID_code_sign || nid == NID_anyExtendedKeyUsage) return true;
    }
    return false;
}

// Two digits per byte, high nibble first: bytes 0x0A 0xFF give "0AFF", and a zero length gives an
// empty string.
std::string hexUpper(const unsigned char* data, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

// Upper-case hexadecimal, most significant byte first, two digits a byte.
std::string serialText(X509* certificate) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
    // Used only to compare consecutive signers in acceptedSigner.
    return hexUpper(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial)));
}

std::string keyDigest(X509* certificate) {
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate);
    if (!bits) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // acceptedSigner turns the empty result of a missing key or a failed hash into -200.
    if (!EVP_Digest(bits->data, static_cast<size_t>(bits->length), digest, &length, EVP_sha1(), nullptr)) return {};
    return hexUpper(digest, length);
}

}  // namespace

// Returns at the first check that fails, in this order: open, signer, certificate, content
// signature, key usage, chain, then countersignatures.
int32_t verifySignature(const std::string& path) {
    SignedFile file;
    if (int32_t code = openSignedFile(path, file); code != 0) return code;
    PKCS7_SIGNER_INFO* signer = file.firstSigner();
    if (!signer) return TRUST_E_NOSIGNATURE;
    X509* certificate = signerCertificate(file.certificates(), signer);
    if (!certificate) return TRUST_E_NO_SIGNER_CERT;
    // The digested content stops where the appended signature block begins, so the block is
    // excluded from its own digest.
    if (int32_t code = verifySignerInfo(signer, certificate, file.bytes.data(), file.signature.contentLength,
                                        TRUST_E_BAD_DIGEST);
        code != 0)
        return code;
    if (!mayCodeSign(certificate)) return CERT_E_WRONG_USAGE;

    // Loaded once and reused for each countersigner's chain below.
    auto roots = loadLocalMachineRoots();
    if (!roots) return TRUST_E_SUBJECT_NOT_TRUSTED;
    if (int32_t code = verifyChain(roots.get(), certificate, file.certificates()); code != 0) return code;

    // Each countersignature that stage 2 may walk must be genuine: signed over its parent's
    // signature value, by a certificate that chains to the ROOT store.
    PKCS7_SIGNER_INFO* parent = signer;
    // Owns the decoded countersigner that parent points into after the first level; next is moved
    // here only once all its checks have passed.
    SignerInfoPtr current;
    // Level 1 is the file's signer, so at most kSignerLevels - 1 = 9 countersignatures are
    // checked, matching acceptedSigner's walk.
    for (int level = 2; level <= kSignerLevels; ++level) {
        SignerInfoPtr next = firstCountersigner(parent);
        if (!next) {
            // The attribute exists but did not decode, which is an invalid countersignature rather
            // than the end of the chain.
            if (PKCS7_get_attribute(parent, NID_pkcs9_countersignature)) return TRUST_E_COUNTER_SIGNER;
            break;
        }
        X509* countersigner = signerCertificate(file.certificates(), next.get());
        if (!countersigner) return TRUST_E_COUNTER_SIGNER;
        // A countersignature signs its parent's signature value; any failure, of digest or of
        // signature, becomes TRUST_E_COUNTER_SIGNER.
        if (verifySignerInfo(next.get(), countersigner, parent->enc_digest->data,
                             static_cast<size_t>(parent->enc_digest->length), TRUST_E_COUNTER_SIGNER) != 0)
            return TRUST_E_COUNTER_SIGNER;
        // The chain's own code is returned, so a countersigner's expired certificate reports
        // CERT_E_EXPIRED just as the signer's would.
        if (int32_t code = verifyChain(roots.get(), countersigner, file.certificates()); code != 0) return code;
        current = std::move(next);
        parent = current.get();
    }
    return 0;
}

// Walks the signer, then its first countersigner, then that one's, and returns 1 at the first
// certificate whose key digest is pinned.
int acceptedSigner(const std::string& path, PinnedKeyDigests pinned) {
    SignedFile file;
    if (openSignedFile(path, file) != 0) return -3;
    PKCS7_SIGNER_INFO* signer = file.firstSigner();
    if (!signer) return -4;

    SignerInfoPtr countersigner;  // owns the current signer from level 2 on
    std::string previousSerial;
    bool havePrevious = false;
    int level = 0;
    for (;;) {
        ++level;
        X509* certificate = signerCertificate(file.certificates(), signer);
        if (!certificate) return -101;
        std::string serial = serialText(certificate);
        // Only consecutive levels are compared: a signer with the same serial number as the one
        // just before ends the walk with 0.
        if (havePrevious && serial == previousSerial) return 0;
        previousSerial = serial;
        havePrevious = true;
        std::string digest = keyDigest(certificate);
        if (digest.empty()) return -200;
        // A pinned entry matches in any letter case, but only at full length.
        for (std::string_view entry : pinned)
            if (entry.size() == digest.size() && strncasecmp(entry.data(), digest.data(), digest.size()) == 0) return 1;
        SignerInfoPtr next = firstCountersigner(signer);
        // A missing or undecodable countersignature ends the walk with 0; stage 1 has already
        // rejected undecodable ones.
        if (!next) return 0;
        // Replacing countersigner frees the previous level's SignerInfo; signer is repointed at
        // once, and the certificates stay owned by file.
        countersigner = std::move(next);
        signer = countersigner.get();
        // Levels 1 to 10 are examined; after the tenth, 0 is returned even when another
        // countersignature follows.
        if (level >= kSignerLevels) return 0;
    }
}

int32_t verifyProgramFile(const std::string& path, PinnedKeyDigests pinned) {
    if (int32_t code = verifySignature(path); code != 0) return code;
    // The file is opened and parsed a second time here; every result of 0 or below, including
    // stage 2's negative codes, becomes 1.
    return acceptedSigner(path, pinned) > 0 ? 0 : 1;
}

// Decodes one certificate from the front of the bytes; an empty string when they do not decode.
std::string publicKeyDigest(const std::vector<unsigned char>& certificateDer) {
    const unsigned char* der = certificateDer.data();
    std::unique_ptr<X509, Deleter<X509_free>> certificate(
        d2i_X509(nullptr, &der, static_cast<long>(certificateDer.size())));
    return certificate ? keyDigest(certificate.get()) : std::string();
}

}  // namespace launchers::trust
