/*
 * Builds a throwaway PKI for a bank test tool, stores and reloads it, creates the payment message
 * fields, and checks a reply against the message that was sent. makeBankPki creates a self-signed
 * root first and signs four further credentials with it. writeBankPki and readBankPki save and
 * load those credentials as der/pem/key files. messageFields fills builder fields, with JPEG
 * pictures from paymentPicture and optional payment encryption, and signedMessage signs them with
 * the server key. verifyReply then walks the reply's length-prefixed layout with Reader, undoes
 * both layers of encryption, and verifies both SHA-1 signatures. It compares everything against
 * those same fields and message bytes.
 */
#include "bank_pki.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <jpeglib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "epayment/base64.h"
#include "epayment/deployment.h"
#include "epayment/message.h"
#include "epayment/timestamp.h"

namespace epayment::bank {

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so each handle is released on every
// return path, including the early returns below.
template <class T, void (*F)(T*)>
struct Free {
    void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Free<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

// d2i_X509 advances a copy of the data pointer, leaving der untouched. Malformed DER yields a
// pointer holding null.
X509Ptr parse(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// i2d_X509 allocates der itself when given a null pointer. A negative length on failure is clamped
// to zero, giving empty bytes.
Bytes encode(X509* x509) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(x509, &der);
    Bytes out(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return out;
}

// Parses an OpenSSL config-style value such as "critical,CA:TRUE". With no issuer the certificate
// acts as its own issuer, which is the self-signed root case. Returns false if the value does not
// parse or the add fails.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// VlmInfo: a SEQUENCE of three UTF8String items.
bool addVlmInfo(X509* certificate, const std::string& ownerAlgoParam) {
    // Hand-encodes DER. Each item is tag 0x0C followed by one length byte. The outer SEQUENCE uses
    // a one-byte short-form length below 128, else 0x81 plus one byte. Example: a 12-character
    // first item makes items 14 + 12 + 18 = 44 bytes, so value is 30 2C followed by those 44
    // bytes.
    Bytes value;
    Bytes items;
    for (const std::string& item : {ownerAlgoParam, std::string("Qorda test"), std::string("issued for tests")}) {
        items.push_back(0x0C);
        items.push_back(static_cast<uint8_t>(item.size()));
        items.insert(items.end(), item.begin(), item.end());
    }
    value.push_back(0x30);
    if (items.size() < 128) {
        value.push_back(static_cast<uint8_t>(items.size()));
    } else {
        value.push_back(0x81);
        value.push_back(static_cast<uint8_t>(items.size()));
    }
    value.insert(value.end(), items.begin(), items.end());
    ASN1_OBJECT* oid = OBJ_txt2obj("2.16.56.1.8.1", 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
    // The extension is added as non-critical. All three temporaries are freed whether or not the
    // add succeeded.
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, data);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(oid);
    return added;
}

// Truncates any existing file. The stream state after the write makes an open or write failure
// return false.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Returns nullopt only when the file cannot be opened; an empty file gives empty bytes.
std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    return Bytes(text.begin(), text.end());
}

Bytes certificatePem(const Bytes& der) {
    X509Ptr x509 = parse(der);
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), x509.get());
    char* data = nullptr;
    // The data pointer points into the BIO, so the bytes are copied out before the BIO is freed at
    // return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

// Little-endian reader over a reply; every read is checked.
struct Reader {
    // Held by reference, so the reply must outlive the Reader.
    const Bytes& bytes;
    std::size_t at = 0;
    // Sticky: once set, every later read returns empty or 0. A caller can therefore do a run of
    // reads and test failed once at the end.
    bool failed = false;
    Bytes take(std::size_t n) {
        // Compares the remaining size rather than at + n, so a huge n read from the data cannot
        // overflow past the check.
        if (failed || bytes.size() - at < n) {
            failed = true;
            return {};
        }
        Bytes out(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return out;
    }
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
    uint32_t u32() {
        const Bytes b = take(4);
        return failed ? 0 : uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // A 4-byte length followed by that many bytes. If the length read fails, take sees failed and
    // returns empty.
    Bytes block() { return take(u32()); }
    std::string text() {
        const Bytes b = block();
        return std::string(b.begin(), b.end());
    }
};

// Reads two hex digits per byte and drops a trailing odd digit; std::stoi throws on a pair that is
// not hex.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// CBC decryption in which the first ivField bytes of block are the IV and the rest is ciphertext.
// The key must match the cipher exactly: 24 bytes for 3DES, 16 for AES 128, 32 for AES 256. Bad
// padding fails in DecryptFinal and gives nullopt.
std::optional<Bytes> decrypt(const std::string& algorithm, const Bytes& key, const Bytes& block, std::size_t ivField) {
    const EVP_CIPHER* cipher = algorithm == "3DES"      ? EVP_des_ede3_cbc()
                               : algorithm == "AES 128" ? EVP_aes_128_cbc()
                               : algorithm == "AES 256" ? EVP_aes_256_cbc()
                                                        : nullptr;
    if (!cipher || block.size() < ivField || key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)))
        return std::nullopt;
    CipherCtx context(EVP_CIPHER_CTX_new());
    // Leaves room beyond the input for what Update and Final may write.
    Bytes out(block.size() + 32);
    int written = 0;
    int last = 0;
    if (EVP_DecryptInit_ex(context.get(), cipher, nullptr, key.data(), block.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), out.data(), &written, block.data() + ivField,
                          static_cast<int>(block.size() - ivField)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out.data() + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

// The signature is stored least significant byte first, so it is reversed into the big-endian
// order the OpenSSL verify expects. The public key comes from the given certificate, and any
// failed step returns false.
bool verifySha1(const Bytes& certificate, const Bytes& data, const Bytes& signatureLsbFirst) {
    X509Ptr x509 = parse(certificate);
    if (!x509) return false;
    MdCtx context(EVP_MD_CTX_new());
    const Bytes signature(signatureLsbFirst.rbegin(), signatureLsbFirst.rend());
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(x509.get())) == 1 &&
           EVP_DigestVerifyUpdate(context.get(), data.data(), data.size()) == 1 &&
           EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
}

}  // namespace

// Returns an empty Key if any keygen step fails.
Key generateKey(int bits) {
    PkeyCtx context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
        return nullptr;
    return Key(key);
}

// Writes the key as unencrypted PEM, with no cipher and no passphrase.
Bytes privateKeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return Bytes(data, data + length);
}

// Reads a key with no passphrase; a parse failure yields an empty Key.
Key readPrivateKeyPem(const Bytes& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// Without issuerCertificate the certificate is self-signed: its issuer name is its own subject.
// issuerKey must then be the key pair of publicKey. Version value 2 means an X.509 v3 certificate.
// The results of the extension calls are ignored, and an empty result means only that signing
// failed.
Bytes makeCertificate(const CertificateProfile& profile, EVP_PKEY* publicKey, EVP_PKEY* issuerKey,
                      const Bytes* issuerCertificate) {
    X509Ptr certificate(X509_new());
    X509Ptr issuer = issuerCertificate ? parse(*issuerCertificate) : nullptr;
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), profile.serial);
    // notBefore is moved back by whole days of 86400 seconds, so the certificate is already valid
    // when it is used.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400L * profile.notBeforeDaysAgo);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * profile.validDays);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const auto& [field, value] : profile.subject)
        X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer.get()) : name);
    X509_set_pubkey(certificate.get(), publicKey);
    addExtension(certificate.get(), issuer.get(), NID_basic_constraints, profile.ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(certificate.get(), issuer.get(), NID_subject_key_identifier, "hash");
    if (!profile.keyUsage.empty())
        addExtension(certificate.get(), issuer.get(), NID_key_usage, "critical," + profile.keyUsage);
    if (!profile.extendedKeyUsage.empty())
        addExtension(certificate.get(), issuer.get(), NID_ext_key_usage, profile.extendedKeyUsage);
    if (!profile.ocspUrl.empty())
        addExtension(certificate.get(), issuer.get(), NID_info_access, "OCSP;URI:" + profile.ocspUrl);
    if (!profile.policies.empty()) {
        // Each policy is parsed as a dotted OID only, since no_name is 1. The stack is encoded
        // into the extension and then freed here.
        CERTIFICATEPOLICIES* policies = sk_POLICYINFO_new_null();
        for (const auto& policy : profile.policies) {
            POLICYINFO* info = POLICYINFO_new();
            info->policyid = OBJ_txt2obj(policy.c_str(), 1);
            sk_POLICYINFO_push(policies, info);
        }
        X509_add1_ext_i2d(certificate.get(), NID_certificate_policies, policies, 0, X509V3_ADD_DEFAULT);
        CERTIFICATEPOLICIES_free(policies);
    }
    if (profile.vlmInfo) addVlmInfo(certificate.get(), *profile.vlmInfo);
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0) return {};
    return encode(certificate.get());
}

// Uses the same field order and values as the root subject built in makeBankPki.
std::string caDistinguishedName(const PkiOptions& options) {
    return "C=BE, L=" + options.locality + ", O=CA, CN=" + options.caCommonName;
}

BankPki makeBankPki(const PkiOptions& options) {
    BankPki pki;
    // A credential with no issuer signs itself with its own new key; otherwise it is signed by the
    // issuer's key and certificate. The root must therefore be built before the other four.
    auto credential = [&](Credential& out, const CertificateProfile& profile, const Credential* issuer) {
        out.key = generateKey(options.keyBits);
        out.certificate = makeCertificate(profile, out.key.get(), issuer ? issuer->key.get() : out.key.get(),
                                          issuer ? &issuer->certificate : nullptr);
    };
    CertificateProfile root;
    root.subject = {{"C", "BE"}, {"L", options.locality}, {"O", "CA"}, {"CN", options.caCommonName}};
    root.serial = 1;
    root.validDays = 3650;
    root.ca = true;
    root.keyUsage = "keyCertSign,cRLSign";
    root.vlmInfo = "V:1:C:1:root";
    credential(pki.root, root, nullptr);

    CertificateProfile server;
    server.subject = {{"C", "BE"}, {"O", "Qorda Bank"}, {"CN", "Qorda Bank e-payment server"}};
    server.serial = 0x1001;
    server.keyUsage = "digitalSignature,nonRepudiation";
    server.vlmInfo = std::string("V:1:") + options.serverUserType + ":1:server";
    server.policies = options.serverPolicies;
    credential(pki.server, server, &pki.root);

    CertificateProfile encryption;
    encryption.subject = {{"C", "BE"}, {"O", "Qorda Bank"}, {"CN", "Qorda Bank e-payment encryption"}};
    encryption.serial = 0x1002;
    encryption.keyUsage = "keyEncipherment,dataEncipherment";
    encryption.vlmInfo = "V:1:E:1:encryption";
    credential(pki.encryption, encryption, &pki.root);

    CertificateProfile responder;
    responder.subject = {{"C", "BE"}, {"O", "Qorda Bank"}, {"CN", "Qorda Bank OCSP responder"}};
    responder.serial = 0x1003;
    responder.keyUsage = "digitalSignature";
    responder.extendedKeyUsage = "OCSPSigning";
    credential(pki.responder, responder, &pki.root);

    CertificateProfile cardCa;
    cardCa.subject = {{"C", "BE"}, {"O", "Qorda Bank"}, {"CN", "Qorda Card CA"}};
    cardCa.serial = 0x1004;
    cardCa.validDays = 3000;
    cardCa.ca = true;
    cardCa.keyUsage = "keyCertSign,cRLSign";
    credential(pki.cardCa, cardCa, &pki.root);
    return pki;
}

bool writeBankPki(const BankPki& pki, const std::filesystem::path& folder) {
    std::error_code error;
    // A failure here is ignored; it shows up instead as a failed file write below.
    std::filesystem::create_directories(folder, error);
    const std::pair<const char*, const Credential*> all[] = {{"root", &pki.root},
                                                             {"server", &pki.server},
                                                             {"encryption", &pki.encryption},
                                                             {"responder", &pki.responder},
                                                             {"cardca", &pki.cardCa}};
    for (const auto& [name, credential] : all) {
        if (!writeFile(folder / (std::string(name) + ".der"), credential->certificate) ||
            !writeFile(folder / (std::string(name) + ".pem"), certificatePem(credential->certificate)) ||
            !writeFile(folder / (std::string(name) + ".key"), privateKeyPem(credential->key.get())))
            return false;
        // Each private key file is limited to owner read/write. A permissions error is ignored and
        // does not fail the call.
        std::filesystem::permissions(folder / (std::string(name) + ".key"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    }
    return true;
}

// Loads only the .der and .key files per credential, because the .pem files are derived. A missing
// file or unreadable key gives nullopt; the certificates are not parsed here.
std::optional<BankPki> readBankPki(const std::filesystem::path& folder) {
    BankPki pki;
    const std::pair<const char*, Credential*> all[] = {{"root", &pki.root},
                                                       {"server", &pki.server},
                                                       {"encryption", &pki.encryption},
                                                       {"responder", &pki.responder},
                                                       {"cardca", &pki.cardCa}};
    for (const auto& [name, credential] : all) {
        auto der = readFile(folder / (std::string(name) + ".der"));
        auto pem = readFile(folder / (std::string(name) + ".key"));
        if (!der || !pem) return std::nullopt;
        credential->certificate = *der;
        credential->key = readPrivateKeyPem(*pem);
        if (!credential->key) return std::nullopt;
    }
    return pki;
}

// Draws vertical bands 40 px wide, with red 230 or 180 and the phase flipped by index parity.
// Green ramps down the rows, and blue is (index * 37) % 256. Example, index 1: x 0–39 is not a
// band, so red 180, and blue is 37. max(height, 1) avoids dividing by zero.
Bytes paymentPicture(std::size_t index, int width, int height) {
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, 80, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    while (compressor.next_scanline < compressor.image_height) {
        const int y = static_cast<int>(compressor.next_scanline);
        for (int x = 0; x < width; ++x) {
            const bool band = ((x / 40) + static_cast<int>(index)) % 2 == 0;
            row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(band ? 230 : 180);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>((y * 255) / std::max(height, 1));
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>((index * 37) % 256);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&compressor, &pointer, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    // jpeg_mem_dest allocated the buffer, so it is copied into Bytes and then released with free.
    Bytes picture(buffer, buffer + size);
    free(buffer);
    return picture;
}

std::optional<builder::MessageFields> messageFields(const BankPki& pki, const MessageOptions& options,
                                                    const Bytes& cardAuthenticationCertificate) {
    builder::MessageFields fields;
    // The validity window runs one hour either side of options.now; verifyReply later parses the
    // message at notBefore.
    fields.notBefore = builder::timestampAt(options.now - std::chrono::hours(1));
    fields.notAfter = builder::timestampAt(options.now + std::chrono::hours(1));
    fields.pkiUserId = builder::bytesOf(options.pkiUserId);
    fields.serverCertificate = pki.server.certificate;
    fields.encryptionCertificate = pki.encryption.certificate;
    fields.caList = {pki.cardCa.certificate};
    // The payments header is 20 fixed bytes, 0xA0 to 0xB3, which verifyReply compares against the
    // reply.
    for (std::size_t i = 0; i < 20; ++i) fields.paymentsHeader[i] = static_cast<uint8_t>(0xA0 + i);
    for (std::size_t i = 0; i < options.payments; ++i) {
        builder::Payment payment;
        payment.recordData = builder::bytesOf("record " + std::to_string(i + 1));
        payment.reference = builder::bytesOf("PAY-" + std::to_string(100000 + i));
        payment.image = paymentPicture(i);
        // Only even indexes get a detail URL; odd ones stay empty.
        payment.detailUrl = i % 2 == 0 ? "https://bank.example/payments/" + std::to_string(i + 1) : "";
        fields.payments.push_back(std::move(payment));
    }
    fields.trailer = builder::bytesOf("trailer");
    if (options.encrypted) {
        fields.encryptionFlag = 1;
        // The plain payments stay in fields even when encrypted, because verifyReply needs their
        // images and references. Nullopt means encryption for the card certificate failed.
        auto encrypted = builder::encryptPayments(builder::buildPaymentsBlock(fields.paymentsHeader, fields.payments),
                                                  cardAuthenticationCertificate, options.keyAlgorithm,
                                                  options.dataAlgorithm);
        if (!encrypted) return std::nullopt;
        fields.encryptedPayments = std::move(*encrypted);
    }
    return fields;
}

std::optional<Bytes> signedMessage(const BankPki& pki, const builder::MessageFields& fields) {
    return builder::buildSignedMessage(fields, pki.server.key.get());
}

// Returns nullopt when the reply matches, else a short reason. fields and messageBytes must be the
// ones the reply answers. out is filled as parsing goes, so it may be partly set on failure.
std::optional<std::string> verifyReply(const BankPki& pki, const builder::MessageFields& fields,
                                       const Bytes& messageBytes, const Bytes& reply, VerifiedReply& out) {
    EPaymentMessage message;
    Reader in{reply};
    const Bytes tag = in.take(20);
    const std::string_view expectedTag = QORDA_EPAYMENT_REPLY_TAG;
    // The 20-byte tag must start with the expected tag text followed by a zero byte; the remaining
    // bytes are not checked.
    if (in.failed || !std::equal(expectedTag.begin(), expectedTag.end(), tag.begin()) || tag[expectedTag.size()] != 0)
        return "reply tag";
    const Bytes version = in.take(4);
    if (version != Bytes{0x00, 0x01, 0x00, 0x00}) return "version";
    const Bytes flag = in.take(1);
    // Only the value 1 counts as encrypted; a missing or other byte means plain.
    out.encrypted = !flag.empty() && flag[0] == 1;
    const Bytes header = in.take(20);
    const Bytes time = in.take(16);
    const Bytes expiry = in.take(16);
    out.replyTime.assign(time.begin(), time.end());
    out.replyExpiry.assign(expiry.begin(), expiry.end());
    out.serverSerial = in.text();
    if (in.failed) return "reply header truncated";

    Bytes innerPlain;
    const std::size_t innerStart = in.at;
    // The session key is RSA-OAEP encrypted to the encryption credential and stored least
    // significant byte first. The block is AES 128 CBC with a 16-byte IV prefix.
    if (out.encrypted) {
        Bytes sessionKey = in.block();
        const std::string keyAlgorithm = in.text();
        const std::string dataAlgorithm = in.text();
        const Bytes block = in.block();
        if (in.failed) return "encrypted inner part truncated";
        if (keyAlgorithm != "RSA_OAEP" || dataAlgorithm != "AES 128") return "inner part algorithms";
        std::reverse(sessionKey.begin(), sessionKey.end());
        PkeyCtx context(EVP_PKEY_CTX_new(pki.encryption.key.get(), nullptr));
        std::size_t length = 0;
        // The first decrypt call only sizes the output, and the second call fills it.
        if (EVP_PKEY_decrypt_init(context.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
            EVP_PKEY_decrypt(context.get(), nullptr, &length, sessionKey.data(), sessionKey.size()) != 1)
            return "session key decryption";
        Bytes key(length);
        if (EVP_PKEY_decrypt(context.get(), key.data(), &length, sessionKey.data(), sessionKey.size()) != 1)
            return "session key decryption";
        key.resize(length);
        auto plain = decrypt("AES 128", key, block, 16);
        if (!plain) return "inner part decryption";
        innerPlain = std::move(*plain);
    }
    const std::size_t innerEnd = in.at;
    // Either reads the decrypted plaintext from offset 0 or reads the reply itself from
    // innerStart, so one parse serves both forms.
    Reader inner{out.encrypted ? innerPlain : reply, out.encrypted ? 0 : innerStart};
    out.innerAlgorithm = inner.text();
    const Bytes encryptedSigned = inner.block();
    if (inner.failed) return "inner part truncated";
    // In the plain case the outer reader is moved past the inner part; in the encrypted case it
    // already stands past the block.
    if (!out.encrypted) in.at = inner.at;
    // The second signature covers the reply from its first byte through the end of the inner part.
    const std::size_t signedEnd = out.encrypted ? innerEnd : in.at;

    if (in.text() != "RSA_SIGN") return "second signature algorithm";
    const Bytes secondSignature = in.block();
    out.authenticationCertificate = in.block();
    // The reply must end exactly after the certificate; trailing bytes are rejected.
    if (in.failed || in.at != reply.size()) return "reply trailer";
    if (!verifySha1(out.authenticationCertificate,
                    Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(signedEnd)), secondSignature))
        return "second signature";

    const std::string& algorithm = out.innerAlgorithm;
    // The inner algorithm chooses a build-time shared key. An unknown name gives an empty key and
    // an error. The IV is 8 bytes for 3DES and 16 for AES.
    const std::string keyHex = algorithm == "3DES"      ? QORDA_EPAYMENT_SHARED_KEY_3DES
                               : algorithm == "AES 128" ? QORDA_EPAYMENT_SHARED_KEY_AES128
                               : algorithm == "AES 256" ? QORDA_EPAYMENT_SHARED_KEY_AES256
                                                        : "";
    if (keyHex.empty()) return "inner algorithm " + algorithm;
    auto signedBlock = decrypt(algorithm, fromHex(keyHex), encryptedSigned, algorithm == "3DES" ? 8 : 16);
    if (!signedBlock) return "shared-key decryption";

    // The bank parses its own message at the moment it was valid: it answers what it sent.
    FileTime notBefore = 0;
    if (parseTimestamp(fields.notBefore, notBefore) != 0 ||
        parseMessage(messageBytes, clockFromFileTime(notBefore), message, WrongTimePage::Skip) != 0)
        return "the answered message does not parse";
    // The reply's encryption flag must match the message that was sent.
    if (message.encrypted() != out.encrypted) return "encryption flag";
    if (header != Bytes(fields.paymentsHeader.begin(), fields.paymentsHeader.end())) return "payments header";

    // Signed block layout: "SHA-1", count, header, then a digest and reference per payment, the
    // echoed server signature, "RSA_SIGN", the signature and the certificate.
    Reader s{*signedBlock};
    if (s.text() != "SHA-1") return "signed data algorithm";
    out.paymentCount = s.u32();
    const Bytes signedHeader = s.take(20);
    if (signedHeader != header) return "signed payments header";
    Bytes covered = signedHeader;
    // At most 64 entries are read, and the loop stops on a read failure. covered collects header,
    // each digest and reference, then the server signature. With two payments that is 20 + (20 +
    // ref1) + (20 + ref2) + signature length bytes.
    for (uint32_t i = 0; i < out.paymentCount && !s.failed && i < 64; ++i) {
        const Bytes digest = s.block();
        const Bytes reference = s.block();
        covered.insert(covered.end(), digest.begin(), digest.end());
        covered.insert(covered.end(), reference.begin(), reference.end());
        out.references.push_back(reference);
        // An entry beyond the payments sent is rejected before it is indexed.
        if (i >= fields.payments.size()) return "more payments signed than sent";
        uint8_t expected[20];
        SHA1(fields.payments[i].image.data(), fields.payments[i].image.size(), expected);
        if (digest != Bytes(expected, expected + 20)) return "payment image digest " + std::to_string(i + 1);
        if (reference != fields.payments[i].reference) return "payment reference " + std::to_string(i + 1);
    }
    const Bytes serverSignature = s.block();
    if (serverSignature != Bytes(message.serverSignature.begin(), message.serverSignature.end()))
        return "server signature echo";
    covered.insert(covered.end(), serverSignature.begin(), serverSignature.end());
    if (s.text() != "RSA_SIGN") return "first signature algorithm";
    const Bytes firstSignature = s.block();
    out.signatureCertificate = s.block();
    if (s.failed) return "signed data truncated";
    if (!verifySha1(out.signatureCertificate, covered, firstSignature)) return "first signature";
    // The count is compared only after the first signature has been verified.
    if (out.paymentCount != fields.payments.size()) return "payment count";
    return std::nullopt;
}

}  // namespace epayment::bank

namespace epayment::bank {

// Builds one line in the tab-separated index format used by the openssl ca and ocsp tools. It
// holds the status V or R, the expiry as YYMMDDHHMMSSZ, a revocation time only for R, the serial,
// "unknown" and the one-line subject. Returns an empty string for unparsable DER.
std::string ocspIndexLine(const Bytes& certificate, bool revoked) {
    X509Ptr x509 = parse(certificate);
    if (!x509) return {};
    std::tm expiry{};
    ASN1_TIME_to_tm(X509_get0_notAfter(x509.get()), &expiry);
    char when[32];
    // tm_year % 100 gives a two-digit year, and tm_mon + 1 turns the zero-based month into 1–12.
    std::snprintf(when, sizeof when, "%02d%02d%02d%02d%02d%02dZ", expiry.tm_year % 100, expiry.tm_mon + 1,
                  expiry.tm_mday, expiry.tm_hour, expiry.tm_min, expiry.tm_sec);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509.get()), nullptr);
    char* hex = BN_bn2hex(serial);
    std::string serialText = hex;
    // Pads the hex serial to even length, so ABC becomes 0ABC.
    if (serialText.size() % 2) serialText = "0" + serialText;
    OPENSSL_free(hex);
    BN_free(serial);
    char* name = X509_NAME_oneline(X509_get_subject_name(x509.get()), nullptr, 0);
    std::string subject = name;
    OPENSSL_free(name);
    return std::string(revoked ? "R" : "V") + "\t" + when + "\t" + (revoked ? "240101000000Z" : "") + "\t" +
           serialText + "\tunknown\t" + subject + "\n";
}

}  // namespace epayment::bank
