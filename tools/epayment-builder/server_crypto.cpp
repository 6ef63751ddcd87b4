// The server's cryptography for built messages: payment encryption and the message signature.
#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "message_builder.h"

namespace epayment::builder {

namespace {

// The cipher, its key length in bytes, and the size of the IV field written ahead of the
// ciphertext.
struct CipherChoice {
    const EVP_CIPHER* cipher;
    std::size_t keyLength;
    std::size_t ivField;
};

std::optional<CipherChoice> cipherFor(const std::string& name) {
    if (name == "3DES") return CipherChoice{EVP_des_ede3_cbc(), 24, 8};
    if (name == "AES 128") return CipherChoice{EVP_aes_128_cbc(), 16, 16};
    // The IV field is 32 bytes, but EVP_EncryptInit_ex reads only the cipher's 16-byte IV from its
    // start.
    if (name == "AES 256") return CipherChoice{EVP_aes_256_cbc(), 32, 32};
    // An unknown name makes encryptPayments return nothing.
    return std::nullopt;
}

// Lets unique_ptr release OpenSSL objects with their own free functions, so each early return
// cleans up.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Digest = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

std::optional<Bytes> wrapKey(const Bytes& key, EVP_PKEY* publicKey, bool oaep) {
    PkeyContext context(EVP_PKEY_CTX_new(publicKey, nullptr));
    std::size_t length = 0;
    // The first EVP_PKEY_encrypt call, with a null output, only reports the needed length.
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_encrypt(context.get(), nullptr, &length, key.data(), key.size()) <= 0)
        return std::nullopt;
    Bytes wrapped(length);
    if (EVP_PKEY_encrypt(context.get(), wrapped.data(), &length, key.data(), key.size()) <= 0) return std::nullopt;
    wrapped.resize(length);
    // Stored least significant byte first, as the server sends it.
    std::reverse(wrapped.begin(), wrapped.end());
    return wrapped;
}

}  // namespace

std::optional<EncryptedPayments> encryptPayments(const Bytes& paymentsBlock, const Bytes& recipientCertificate,
                                                 const std::string& keyAlgorithm, const std::string& dataAlgorithm) {
    const auto choice = cipherFor(dataAlgorithm);
    if (!choice) return std::nullopt;
    const unsigned char* der = recipientCertificate.data();
    // d2i_X509 advances the pointer it is given, so a separate copy of the data pointer is passed.
    Certificate certificate(d2i_X509(nullptr, &der, static_cast<long>(recipientCertificate.size())));
    if (!certificate) return std::nullopt;
    Key publicKey(X509_get_pubkey(certificate.get()));
    if (!publicKey) return std::nullopt;

    Bytes sessionKey(choice->keyLength);
    // The block at first holds only the random IV field, and the ciphertext is appended after it.
    Bytes block(choice->ivField);
    if (RAND_bytes(sessionKey.data(), static_cast<int>(sessionKey.size())) != 1 ||
        RAND_bytes(block.data(), static_cast<int>(block.size())) != 1)
        return std::nullopt;

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), choice->cipher, nullptr, sessionKey.data(), block.data()) != 1)
        return std::nullopt;
    const std::size_t start = block.size();
    block.resize(start + paymentsBlock.size() + static_cast<std::size_t>(EVP_CIPHER_block_size(choice->cipher)));
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(context.get(), block.data() + start, &written, paymentsBlock.data(),
                          static_cast<int>(paymentsBlock.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), block.data() + start + written, &last) != 1)
        return std::nullopt;
    block.resize(start + static_cast<std::size_t>(written + last));

    // Any name other than "RSA_OAEP" selects PKCS #1 v1.5, yet the name is returned unchanged in
    // keyAlgorithm.
    auto wrapped = wrapKey(sessionKey, publicKey.get(), keyAlgorithm == "RSA_OAEP");
    if (!wrapped) return std::nullopt;
    return EncryptedPayments{std::move(*wrapped), keyAlgorithm, dataAlgorithm, std::move(block)};
}

std::optional<Bytes> signMessage(const Bytes& message, std::size_t trailerOffset, EVP_PKEY* privateKey) {
    // The offset must lie beyond the first 32 bytes and within the message; otherwise there is no
    // signature.
    if (trailerOffset < 32 || trailerOffset > message.size()) return std::nullopt;
    Digest digest(EVP_MD_CTX_new());
    std::size_t length = 0;
    // The digest covers bytes 32 up to trailerOffset first, then bytes 0 to 31. Swapping the two
    // updates gives a different signature.
    if (!digest || EVP_DigestSignInit(digest.get(), nullptr, EVP_sha1(), nullptr, privateKey) != 1 ||
        EVP_DigestSignUpdate(digest.get(), message.data() + 32, trailerOffset - 32) != 1 ||
        EVP_DigestSignUpdate(digest.get(), message.data(), 32) != 1 ||
        EVP_DigestSignFinal(digest.get(), nullptr, &length) != 1)
        return std::nullopt;
    Bytes signature(length);
    if (EVP_DigestSignFinal(digest.get(), signature.data(), &length) != 1) return std::nullopt;
    signature.resize(length);
    // Reversed to least significant byte first, like the wrapped session key.
    std::reverse(signature.begin(), signature.end());
    return signature;
}

std::optional<Bytes> buildSignedMessage(MessageFields fields, EVP_PKEY* privateKey) {
    // A zero placeholder of the key's size fixes every offset before signing. The signed range
    // ends at the trailer's length field, so the placeholder's bytes never enter the digest.
    fields.serverSignature.assign(static_cast<std::size_t>(EVP_PKEY_get_size(privateKey)), 0);
    MessageLayout layout;
    Bytes message = buildMessage(fields, &layout);
    auto signature = signMessage(message, layout.trailer, privateKey);
    // A signature of a different length would not fit the reserved space, so the build fails
    // instead.
    if (!signature || signature->size() != fields.serverSignature.size()) return std::nullopt;
    // The + 4 skips the signature block's length field.
    std::copy(signature->begin(), signature->end(),
              message.begin() + static_cast<std::ptrdiff_t>(layout.serverSignature + 4));
    return message;
}

}  // namespace epayment::builder
