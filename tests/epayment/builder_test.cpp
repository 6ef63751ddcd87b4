// The server-side builder's cryptography, checked by undoing it with the private key.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "epayment/message.h"
#include "epayment/return_codes.h"
#include "message_builder.h"
#include "test_environment.h"

namespace epayment {
namespace {

using builder::Bytes;

// Deleter so that Key releases the OpenSSL key with EVP_PKEY_free.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// One 2048-bit RSA key and a self-signed certificate for it are made once in SetUpTestSuite and
// shared by every test through static members. unwrap, decrypt and verify undo what the builder
// did with that key, and TearDownTestSuite frees it.
class ServerCrypto : public test::EPaymentTest {
protected:
    static void SetUpTestSuite() {
        key_.reset(EVP_RSA_gen(2048));
        X509* certificate = X509_new();
        // The value 2 is X.509 version 3, since versions count from 0.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        // The certificate is valid from now for 3600 seconds.
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key_.get());
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Card holder"), -1,
                                   -1, 0);
        // The subject name is also the issuer, so the certificate signs itself with its own key.
        X509_set_issuer_name(certificate, name);
        X509_sign(certificate, key_.get(), EVP_sha256());
        unsigned char* der = nullptr;
        // With der null, i2d_X509 allocates the encoding itself; it is copied and then freed with
        // OPENSSL_free.
        const int length = i2d_X509(certificate, &der);
        certificate_.assign(der, der + length);
        OPENSSL_free(der);
        X509_free(certificate);
    }
    static void TearDownTestSuite() { key_.reset(); }

    // The wrapped key comes in the reverse byte order of what OpenSSL expects, so it is turned
    // around first. The first decrypt call only reports a maximum length, and the second gives the
    // real one. On failure the result is empty, which the length check in the test catches.
    static Bytes unwrap(Bytes wrapped, bool oaep) {
        std::reverse(wrapped.begin(), wrapped.end());
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key_.get(), nullptr);
        EVP_PKEY_decrypt_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING);
        std::size_t length = 0;
        EVP_PKEY_decrypt(context, nullptr, &length, wrapped.data(), wrapped.size());
        Bytes key(length);
        const bool ok = EVP_PKEY_decrypt(context, key.data(), &length, wrapped.data(), wrapped.size()) == 1;
        EVP_PKEY_CTX_free(context);
        key.resize(ok ? length : 0);
        return key;
    }

    static Bytes decrypt(const EVP_CIPHER* cipher, const Bytes& key, const uint8_t* iv, const uint8_t* data,
                         std::size_t size) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        // 32 spare bytes leave room for a final padding block beyond the input size.
        Bytes plain(size + 32);
        int written = 0, last = 0;
        EVP_DecryptInit_ex(context, cipher, nullptr, key.data(), iv);
        EVP_DecryptUpdate(context, plain.data(), &written, data, static_cast<int>(size));
        const bool ok = EVP_DecryptFinal_ex(context, plain.data() + written, &last) == 1;
        EVP_CIPHER_CTX_free(context);
        plain.resize(ok ? static_cast<std::size_t>(written + last) : 0);
        return plain;
    }

    // The signature is reversed like the wrapped key. The SHA-1 digest covers bytes 32 up to the
    // trailer first and the first 32 bytes last, so the trailer itself is outside the signature.
    static bool verify(const Bytes& message, std::size_t trailerOffset, ByteView signature) {
        Bytes reversed(signature.rbegin(), signature.rend());
        EVP_MD_CTX* digest = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(digest, nullptr, EVP_sha1(), nullptr, key_.get());
        EVP_DigestVerifyUpdate(digest, message.data() + 32, trailerOffset - 32);
        EVP_DigestVerifyUpdate(digest, message.data(), 32);
        const bool ok = EVP_DigestVerifyFinal(digest, reversed.data(), reversed.size()) == 1;
        EVP_MD_CTX_free(digest);
        return ok;
    }

    static inline Key key_;
    static inline Bytes certificate_;
};

TEST_F(ServerCrypto, EncryptedPaymentsDecryptWithTheCardKey) {
    struct Case {
        const char* keyAlgorithm;
        const char* dataAlgorithm;
        const EVP_CIPHER* cipher;
        std::size_t keyLength;
        std::size_t ivLength;
        // ivField is the room the IV takes at the front of the block, which can exceed the IV
        // itself. For AES 256, the 16-byte IV is read from the block's start and the ciphertext
        // begins at offset 32.
        std::size_t ivField;
    } cases[] = {
        {"RSA_KEYX", "3DES", EVP_des_ede3_cbc(), 24, 8, 8},
        {"RSA_OAEP", "AES 128", EVP_aes_128_cbc(), 16, 16, 16},
        {"RSA_OAEP", "AES 256", EVP_aes_256_cbc(), 32, 16, 32},
    };
    builder::MessageFields fields = builder::sampleMessage(4, test::fixedNow());
    const Bytes plainBlock = builder::buildPaymentsBlock(fields.paymentsHeader, fields.payments);
    for (const auto& c : cases) {
        const auto encrypted = builder::encryptPayments(plainBlock, certificate_, c.keyAlgorithm, c.dataAlgorithm);
        ASSERT_TRUE(encrypted.has_value()) << c.dataAlgorithm;
        // 256 bytes is the size of the 2048-bit modulus.
        EXPECT_EQ(encrypted->sessionKey.size(), 256u);
        // RSA_OAEP unwraps with OAEP padding, and RSA_KEYX with PKCS #1 v1.5 padding.
        const Bytes sessionKey = unwrap(encrypted->sessionKey, std::string(c.keyAlgorithm) == "RSA_OAEP");
        ASSERT_EQ(sessionKey.size(), c.keyLength) << c.dataAlgorithm;
        const Bytes& block = encrypted->block;
        ASSERT_GT(block.size(), c.ivField);
        const Bytes decrypted = decrypt(c.cipher, sessionKey, block.data(), block.data() + c.ivField,
                                        block.size() - c.ivField);
        ASSERT_EQ(decrypted, plainBlock) << c.dataAlgorithm;

        // The encrypted form parses, and its decrypted block gives back the payments.
        builder::MessageFields encryptedFields = fields;
        encryptedFields.encryptionFlag = kEncryptedFlag;
        encryptedFields.encryptedPayments = *encrypted;
        const Bytes bytes = builder::buildMessage(encryptedFields);
        EPaymentMessage message;
        ASSERT_EQ(parseMessage(ByteView(bytes.data(), bytes.size()), test::fixedNow(), message, WrongTimePage::Skip),
                  TOLV_OK);
        // The parser keeps the encrypted block exactly as built.
        EXPECT_EQ(Bytes(message.encryptedPayments.begin(), message.encryptedPayments.end()), block);
        std::size_t consumed = 0;
        // The decrypted block parses on its own into the header and all four payments.
        ASSERT_EQ(parsePayments(ByteView(decrypted.data(), decrypted.size()), message.paymentsHeader, message.payments,
                                consumed),
                  TOLV_OK);
        EXPECT_EQ(message.payments.size(), 4u);
        EXPECT_EQ(message.payments[3].reference, fields.payments[3].reference);
    }
    // Algorithm names must match in case, and an unusable certificate gives no result.
    EXPECT_FALSE(builder::encryptPayments(plainBlock, certificate_, "RSA_OAEP", "aes 128").has_value());
    EXPECT_FALSE(builder::encryptPayments(plainBlock, Bytes{0x30, 0x00}, "RSA_OAEP", "AES 128").has_value());
}

TEST_F(ServerCrypto, SignatureCoversTheMessageUpToTheTrailer) {
    const builder::MessageFields fields = builder::sampleMessage(2, test::fixedNow());
    const auto signedMessage = builder::buildSignedMessage(fields, key_.get());
    ASSERT_TRUE(signedMessage.has_value());
    EPaymentMessage message;
    ASSERT_EQ(parseMessage(ByteView(signedMessage->data(), signedMessage->size()), test::fixedNow(), message,
                           WrongTimePage::Skip),
              TOLV_OK);
    EXPECT_EQ(message.serverSignature.size(), 256u);
    // trailerOffset from the parser marks where the signed part ends.
    EXPECT_TRUE(verify(*signedMessage, message.trailerOffset, message.serverSignature));

    Bytes tampered = *signedMessage;
    tampered[message.trailerOffset - 1] ^= 1;  // last byte of the payments terminator
    EXPECT_FALSE(verify(tampered, message.trailerOffset, message.serverSignature));
    tampered = *signedMessage;
    tampered[5] ^= 1;  // inside the message tag, hashed last
    EXPECT_FALSE(verify(tampered, message.trailerOffset, message.serverSignature));
    tampered = *signedMessage;
    tampered[message.trailerOffset + 4] ^= 1;  // the trailer is not covered
    EXPECT_TRUE(verify(tampered, message.trailerOffset, message.serverSignature));
}

}  // namespace
}  // namespace epayment
