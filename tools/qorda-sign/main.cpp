// qorda-sign: signs programs the way the launchers' trust check expects them, with a PKCS#7
// SignedData appended in the signed kernel module format.
//
//   qorda-sign sign --key KEY.pem --cert CERT.pem [--chain CERTS.pem] FILE
//       replaces FILE's signature (if any) with a new one by KEY/CERT; --chain adds certificates
//       (intermediates) to the signature
//   qorda-sign countersign --key KEY.pem --cert CERT.pem FILE
//       adds a countersignature (PKCS#9, 1.2.840.113549.1.9.6) under the innermost signer of the
//       first-countersignature walk, and CERT to the signature's certificates
//   qorda-sign key-digest CERT.pem
//       prints the digest the trust check pins: SHA-1 of the public key bits, upper case
//   qorda-sign strip FILE
//       removes the signature
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launchers/trust/appended_signature.h"

namespace {

using Bytes = std::vector<unsigned char>;
namespace trust = launchers::trust;

// Adapts an OpenSSL free function into a unique_ptr deleter, so each owned object is released on
// every path, including when fail throws part-way through a command.
template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using SignerInfoPtr = std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
// Deleter for the stack of extra certificates passed to PKCS7_sign: it frees only the stack, since
// each certificate in it is owned by an X509Ptr in the chain vector.
struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }  // the certificates stay
};

// Thrown by fail and caught in main, which prints the message and exits with status 1.
struct Failure {
    std::string message;
};

// Appends the reason text of the earliest OpenSSL error queued on this thread, if there is one;
// ERR_error_string_n truncates that text to fit the 256-byte buffer. Never returns.
[[noreturn]] void fail(const std::string& message) {
    unsigned long error = ERR_get_error();
    std::string text = message;
    if (error) {
        char reason[256];
        ERR_error_string_n(error, reason, sizeof reason);
        text += std::string(" (") + reason + ")";
    }
    throw Failure{text};
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rewrites the file in place, so that it keeps its permissions.
void writeFile(const std::string& path, const Bytes& bytes) {
    // Opening with "wb" truncates and rewrites the existing file rather than creating a new one.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) fail("cannot write " + path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose is checked too, because buffered bytes may only fail to reach the disk when the
    // stream is flushed on close.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) fail("cannot write " + path);
}

X509Ptr readCertificate(const std::string& path) {
    std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) fail("cannot read " + path);
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) fail(path + " holds no PEM certificate");
    return certificate;
}

// Reads every PEM certificate in the file, in order; a file with none yields an empty vector, and
// signing then adds no extra certificates.
std::vector<X509Ptr> readCertificates(const std::string& path) {
    std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) fail("cannot read " + path);
    std::vector<X509Ptr> all;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) all.emplace_back(certificate);
    // The read that ends the loop at end of file leaves an error queued; clearing it keeps a later
    // fail from reporting it as the cause.
    ERR_clear_error();
    return all;
}

KeyPtr readKey(const std::string& path) {
    std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) fail("cannot read " + path);
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) fail(path + " holds no PEM private key");
    return key;
}

// The content without any signature block.
Bytes unsignedContent(const Bytes& file) {
    auto signature = trust::findAppendedSignature(file);
    // An unsigned file is returned whole, so strip leaves it unchanged and sign signs all of it; a
    // signed one is cut at contentLength, which is why re-signing replaces the old signature
    // instead of signing over it.
    if (!signature) return file;
    return Bytes(file.begin(), file.begin() + static_cast<long>(signature->contentLength));
}

// Lays the file out as content, then the DER signature, then the trailer that
// trust::signatureTrailer builds from the DER length.
Bytes withSignature(Bytes content, const Bytes& pkcs7) {
    Bytes trailer = trust::signatureTrailer(static_cast<uint32_t>(pkcs7.size()));
    content.insert(content.end(), pkcs7.begin(), pkcs7.end());
    content.insert(content.end(), trailer.begin(), trailer.end());
    return content;
}

Bytes encode(PKCS7* pkcs7) {
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS7 allocates the buffer, which is copied out and then freed with
    // OPENSSL_free.
    int length = i2d_PKCS7(pkcs7, &der);
    if (length <= 0) fail("cannot encode the signature");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

void sign(const std::string& keyPath, const std::string& certPath, const std::string& chainPath,
          const std::string& file) {
    KeyPtr key = readKey(keyPath);
    X509Ptr certificate = readCertificate(certPath);
    std::unique_ptr<STACK_OF(X509), X509StackFree> extra(sk_X509_new_null());
    std::vector<X509Ptr> chain;
    if (!chainPath.empty()) chain = readCertificates(chainPath);
    for (auto& c : chain) sk_X509_push(extra.get(), c.get());

    // The signature covers only the content, without any previous signature block: the same bytes
    // that contentLength delimits when the file is read back.
    Bytes content = unsignedContent(readFile(file));
    // A read-only memory BIO over content; content outlives it, so the view stays valid through
    // PKCS7_sign.
    BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // DETACHED keeps the content out of the SignedData since it precedes it in the file, BINARY
    // signs the bytes as they are without MIME line-ending conversion, and NOSMIMECAP leaves out
    // the S/MIME capabilities attribute.
    Pkcs7Ptr pkcs7(PKCS7_sign(certificate.get(), key.get(), extra.get(), data.get(),
                              PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP));
    if (!pkcs7) fail("cannot sign " + file);
    writeFile(file, withSignature(content, encode(pkcs7.get())));
}

// Decodes the countersignature attribute of signer into a separate object; null when the attribute
// is missing, is not a SEQUENCE or does not decode, which ends the walk in countersign.
SignerInfoPtr decodeCountersigner(PKCS7_SIGNER_INFO* signer) {
    ASN1_TYPE* value = PKCS7_get_attribute(signer, NID_pkcs9_countersignature);
    if (!value || value->type != V_ASN1_SEQUENCE) return nullptr;
    const unsigned char* der = value->value.sequence->data;
    return SignerInfoPtr(d2i_PKCS7_SIGNER_INFO(nullptr, &der, value->value.sequence->length));
}

// Puts `child` as the countersignature attribute of `parent` (replacing one already there).
void setCountersignature(PKCS7_SIGNER_INFO* parent, PKCS7_SIGNER_INFO* child) {
    unsigned char* der = nullptr;
    // The child is stored as DER inside a SEQUENCE-typed attribute value, so later changes to the
    // child object do not reach the parent until this is called again for it.
    int length = i2d_PKCS7_SIGNER_INFO(child, &der);
    if (length <= 0) fail("cannot encode the countersignature");
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, der, length);
    OPENSSL_free(der);
    // On success the attribute takes ownership of sequence; it is freed here only when adding
    // fails.
    if (!PKCS7_add_attribute(parent, NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence)) {
        ASN1_STRING_free(sequence);
        fail("cannot add the countersignature");
    }
}

void countersign(const std::string& keyPath, const std::string& certPath, const std::string& file) {
    KeyPtr key = readKey(keyPath);
    X509Ptr certificate = readCertificate(certPath);
    Bytes bytes = readFile(file);
    auto signature = trust::findAppendedSignature(bytes);
    if (!signature) fail(file + " is not signed");
    const unsigned char* der = signature->pkcs7.data();
    // d2i_PKCS7 advances der; the signature must decode as SignedData with at least one signer.
    Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &der, static_cast<long>(signature->pkcs7.size())));
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get())) fail(file + ": the signature does not decode");
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(pkcs7.get());
    // Only the first signer is walked and countersigned; any further signers are re-encoded
    // unchanged.
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) == 0) fail(file + ": the signature has no signer");

    // The walk: the file's signer, then each first countersigner.
    PKCS7_SIGNER_INFO* top = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    std::vector<SignerInfoPtr> nested;
    PKCS7_SIGNER_INFO* innermost = top;
    // Example: a file signed once and countersigned twice gives top, then nested[0] and nested[1],
    // with innermost pointing at nested[1]; the decoded copies are kept alive in nested so that
    // they can be re-encoded below.
    while (SignerInfoPtr next = decodeCountersigner(innermost)) {
        innermost = next.get();
        nested.push_back(std::move(next));
    }

    // PKCS7_SIGNER_INFO_set records the certificate's issuer and serial, the key, and SHA-256 as
    // the digest algorithm.
    SignerInfoPtr added(PKCS7_SIGNER_INFO_new());
    if (!added || !PKCS7_SIGNER_INFO_set(added.get(), certificate.get(), key.get(), EVP_sha256()))
        fail("cannot prepare the countersignature");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The countersignature's message digest is SHA-256 over the innermost signer's signature value
    // (enc_digest), not over the file; its signed attributes also carry the signing time, taken as
    // the current time when null is passed, and are then signed with the key.
    if (!EVP_Digest(innermost->enc_digest->data, static_cast<size_t>(innermost->enc_digest->length), digest,
                    &digestLength, EVP_sha256(), nullptr) ||
        !PKCS7_add1_attrib_digest(added.get(), digest, static_cast<int>(digestLength)) ||
        !PKCS7_add0_attrib_signing_time(added.get(), nullptr) || !PKCS7_SIGNER_INFO_sign(added.get()))
        fail("cannot make the countersignature");

    // Nest it under the innermost signer, then re-encode each level into its parent.
    setCountersignature(innermost, added.get());
    // Re-encodes from the deepest level upwards so that each parent embeds its already updated
    // child: with two nested levels, nested[1] goes into nested[0], then nested[0] into top. The
    // countersignature is an unauthenticated attribute, so rewriting it is not covered by any
    // parent's signature.
    for (size_t i = nested.size(); i-- > 0;) setCountersignature(i == 0 ? top : nested[i - 1].get(), nested[i].get());
    // Clearing the queue keeps this error from being reported by a later fail.
    if (!PKCS7_add_certificate(pkcs7.get(), certificate.get())) ERR_clear_error();  // already there is fine

    // The content keeps its original length, so only the signature block and its trailer change.
    Bytes content(bytes.begin(), bytes.begin() + static_cast<long>(signature->contentLength));
    writeFile(file, withSignature(content, encode(pkcs7.get())));
}

void keyDigest(const std::string& certPath) {
    X509Ptr certificate = readCertificate(certPath);
    // The digest covers the contents of the certificate's subjectPublicKey BIT STRING, not the
    // whole SubjectPublicKeyInfo.
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate.get());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!bits || !EVP_Digest(bits->data, static_cast<size_t>(bits->length), digest, &length, EVP_sha1(), nullptr))
        fail("cannot digest the key of " + certPath);
    // Two upper-case hex digits per byte; SHA-1 gives 20 bytes, so 40 characters.
    for (unsigned i = 0; i < length; ++i) std::printf("%02X", digest[i]);
    std::printf("\n");
}

// On an unsigned file this rewrites the same bytes.
void strip(const std::string& file) { writeFile(file, unsignedContent(readFile(file))); }

int usage() {
    std::fprintf(stderr,
                 "usage: qorda-sign sign --key KEY.pem --cert CERT.pem [--chain CERTS.pem] FILE\n"
                 "       qorda-sign countersign --key KEY.pem --cert CERT.pem FILE\n"
                 "       qorda-sign key-digest CERT.pem\n"
                 "       qorda-sign strip FILE\n");
    // Exit status 2 marks bad arguments, distinct from 1 for a failed command.
    return 2;
}

}  // namespace

// Options may come before or after the operand; a repeated option keeps its last value.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    std::string key, cert, chain;
    std::vector<std::string> operands;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and advances i past it; returns false when
        // the option is the last argument.
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--key") {
            if (!value(key)) return usage();
        } else if (arg == "--cert") {
            if (!value(cert)) return usage();
        } else if (arg == "--chain") {
            if (!value(chain)) return usage();
        } else {
            operands.push_back(arg);
        }
    }
    try {
        // Each command requires exactly one operand; sign and countersign also require --key and
        // --cert, and anything else prints the usage.
        if (command == "sign" && operands.size() == 1 && !key.empty() && !cert.empty())
            sign(key, cert, chain, operands[0]);
        else if (command == "countersign" && operands.size() == 1 && !key.empty() && !cert.empty())
            countersign(key, cert, operands[0]);
        else if (command == "key-digest" && operands.size() == 1) keyDigest(operands[0]);
        else if (command == "strip" && operands.size() == 1) strip(operands[0]);
        else return usage();
    } catch (const Failure& failure) {
        // Reached from fail, so the message already includes any OpenSSL reason.
        std::fprintf(stderr, "qorda-sign: %s\n", failure.message.c_str());
        return 1;
    }
    return 0;
}
