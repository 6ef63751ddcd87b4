/*
 * Encrypts and decrypts the e-payment data blocks with OpenSSL: CBC under 3DES, AES-128 or
 * AES-256, and RSA with PKCS#1 v1.5 or OAEP padding for session keys. decryptPayments has the card
 * context unwrap the session key and then decrypts the payments block. encryptForRecipient makes a
 * random key and IV, encrypts the data and wraps the key with the recipient certificate's RSA key.
 * encryptInner encrypts under the deployment's shared key. All of them take lengths from
 * dataAlgorithm and go through cbcEncrypt or cbcDecrypt, and failures are logged under call names
 * and codes such as CryptEncrypt and NTE_FAIL.
 */
#include "epayment/payment_crypto.h"

#include <algorithm>

#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "epayment/cert_codes.h"
#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/deployment.h"
#include "epayment/ossl.h"
#include "epayment/return_codes.h"

namespace epayment {

namespace {

// Picks the cipher by the id dataAlgorithm assigns: the 3DES id gives 3DES-CBC, the AES 128 id
// gives AES-128-CBC, and any other id gives AES-256-CBC.
const EVP_CIPHER* cipherOf(const DataAlgorithm& algorithm) {
    if (algorithm.id == 0x6603) return EVP_des_ede3_cbc();
    if (algorithm.id == 0x660E) return EVP_aes_128_cbc();
    return EVP_aes_256_cbc();
}

// Reads hex pairs into bytes in either letter case; a trailing unpaired character is dropped, so
// "abc" gives the single byte 0xAB.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

// Declared ahead because expandDesKey uses it before its definition.
void setOddParity(uint8_t* key, std::size_t length);

// A 168-bit 3DES key spread over 24 bytes of seven key bits and one parity bit each.
Bytes expandDesKey(const Bytes& raw) {
    Bytes key(24, 0);
    // Raw bit n, counted from the top bit of raw[0], goes to bit 7 - n%7 of key byte n/7. Bits
    // 0..6 fill the top seven bits of key[0], and bit 7, the low bit of raw[0], becomes 0x80 of
    // key[1]. The low bit of every key byte is left for parity. raw must hold at least 21 bytes.
    for (std::size_t bit = 0; bit < 168; ++bit) {
        const bool set = (raw[bit / 8] >> (7 - bit % 8)) & 1;
        if (set) key[bit / 7] |= static_cast<uint8_t>(0x80 >> (bit % 7));
    }
    setOddParity(key.data(), key.size());
    return key;
}

// Sets the low bit so that each byte has an odd number of set bits, ignoring the old low bit: 0xC0
// has two bits and becomes 0xC1, while 0x80 stays 0x80.
void setOddParity(uint8_t* key, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t high = key[i] & 0xFE;
        key[i] = static_cast<uint8_t>(high | (__builtin_popcount(high) % 2 == 0 ? 1 : 0));
    }
}

// Session keys travel least significant byte first, but OpenSSL's RSA works on big-endian strings,
// so wrapped keys are reversed both on the way in and on the way out.
Bytes reversed(const Bytes& bytes) { return Bytes(bytes.rbegin(), bytes.rend()); }

bool randomBytes(Bytes& out, std::size_t length) {
    out.assign(length, 0);
    if (RAND_bytes(out.data(), static_cast<int>(length)) != 1) {
        logFailedCall("CryptGenRandom", NTE_FAIL);
        return false;
    }
    return true;
}

// Wraps plain with the RSA public key of a DER certificate. The first EVP_PKEY_encrypt call only
// asks for the output size, and the second must write exactly that many bytes. Undecodable
// certificates and non-RSA keys are refused with a log line.
bool rsaEncrypt(const Bytes& recipientCertificate, bool oaep, const Bytes& plain, Bytes& out) {
    auto x509 = ossl::certificate(recipientCertificate);
    if (!x509) {
        logFailedCall("CertCreateCertificateContext", CRYPT_E_ASN1_BADTAG);
        return false;
    }
    // A get0 pointer owned by x509, so it is not freed here.
    EVP_PKEY* key = X509_get0_pubkey(x509.get());
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        logFailedCall("CryptImportPublicKeyInfo", NTE_BAD_DATA);
        return false;
    }
    ossl::Ptr<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t length = 0;
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(context.get(), nullptr, &length, plain.data(), plain.size()) != 1) {
        logFailedCall("CryptEncrypt", NTE_FAIL);
        return false;
    }
    out.assign(length, 0);
    std::size_t written = length;
    if (EVP_PKEY_encrypt(context.get(), out.data(), &written, plain.data(), plain.size()) != 1 || written != length) {
        logFailedCall("CryptEncrypt", NTE_FAIL);
        return false;
    }
    return true;
}

}  // namespace

// Fields in order: name, id, keyLength, rawSessionKeyLength, ivField, ivLength. AES 256 reads a
// 32-byte IV field when decrypting but writes a 16-byte IV when encrypting.
std::optional<DataAlgorithm> dataAlgorithm(std::string_view name) {
    if (name == "3DES") return DataAlgorithm{"3DES", 0x6603, 24, 21, 8, 8};
    if (name == "AES 128") return DataAlgorithm{"AES 128", 0x660E, 16, 16, 16, 16};
    if (name == "AES 256") return DataAlgorithm{"AES 256", 0x6610, 32, 32, 32, 16};
    return std::nullopt;
}

Bytes sharedKey(const DataAlgorithm& algorithm) {
    if (algorithm.id == 0x6603) return fromHex(QORDA_EPAYMENT_SHARED_KEY_3DES);
    if (algorithm.id == 0x660E) return fromHex(QORDA_EPAYMENT_SHARED_KEY_AES128);
    return fromHex(QORDA_EPAYMENT_SHARED_KEY_AES256);
}

bool cbcEncrypt(const DataAlgorithm& algorithm, const Bytes& keyIn, const Bytes& iv, const Bytes& plain, Bytes& out) {
    // A 21-byte key is the raw 3DES form and is expanded to 24 bytes with parity. Any other length
    // must equal the cipher's key length.
    const Bytes key = keyIn.size() == 21 ? expandDesKey(keyIn) : keyIn;
    const EVP_CIPHER* cipher = cipherOf(algorithm);
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
        iv.size() < static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)))
        return false;
    ossl::Ptr<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    // The whole iv is copied to the front, followed by room for the ciphertext plus one block of
    // padding. For AES-128, a 20-byte plain text with a 16-byte IV ends as 16 + 32 = 48 bytes.
    out = iv;
    const std::size_t start = out.size();
    out.resize(start + plain.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher)));
    int written = 0;
    int last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data() + start, &written, plain.data(), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + start + written, &last) != 1) {
        logFailedCall("CryptEncrypt", NTE_FAIL);
        return false;
    }
    out.resize(start + static_cast<std::size_t>(written + last));
    return true;
}

bool cbcDecrypt(const DataAlgorithm& algorithm, const Bytes& keyIn, const uint8_t* iv, const uint8_t* data,
                std::size_t length, Bytes& out) {
    const Bytes key = keyIn.size() == 21 ? expandDesKey(keyIn) : keyIn;
    const EVP_CIPHER* cipher = cipherOf(algorithm);
    // The cap keeps the int casts below in range. Only the cipher's IV length is read from iv.
    if (key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) || length > (1u << 30)) return false;
    ossl::Ptr<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    out.assign(length + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher)), 0);
    int written = 0;
    int last = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), cipher, nullptr, key.data(), iv) != 1 ||
        EVP_DecryptUpdate(context.get(), out.data(), &written, data, static_cast<int>(length)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out.data() + written, &last) != 1) {
        // A wrong key or damaged data normally fails at the final padding check; out is cleared so
        // that no partial plain text remains.
        logFailedCall("CryptDecrypt", NTE_BAD_DATA);
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return true;
}

// Returns TOLV_OK, TOLV_E_PIN_CANCELLED when the user cancels at the card, or TOLV_E_DECRYPTION.
// Both algorithm names come from the message, and the key algorithm must be RSA_KEYX or RSA_OAEP.
int decryptPayments(const EPaymentMessage& message, CardContext& authentication, Bytes& plain) {
    const bool external = externalSessionKeys();
    logTrace(external ? "The DecryptionExternal function is used" : "The DecryptionInternal function is used");
    const std::string dataName(message.dataAlgorithm.begin(), message.dataAlgorithm.end());
    const std::string keyName(message.keyAlgorithm.begin(), message.keyAlgorithm.end());
    const auto algorithm = dataAlgorithm(dataName);
    if (!algorithm) {
        logError("Unsupported data encryption algorithm: " + dataName);
        return TOLV_E_DECRYPTION;
    }
    if (keyName != "RSA_KEYX" && keyName != "RSA_OAEP") {
        logError("Unsupported key encryption algorithm: " + keyName);
        return TOLV_E_DECRYPTION;
    }
    // The card's key-exchange key must be available before the card is asked to unwrap.
    if (const uint32_t error = authentication.userKey(AT_KEYEXCHANGE)) {
        logFailedCall("CryptGetUserKey", error);
        return TOLV_E_DECRYPTION;
    }
    const Bytes wrapped = reversed(Bytes(message.encryptedSessionKey.begin(), message.encryptedSessionKey.end()));
    Bytes sessionKey;
    if (const uint32_t error = authentication.decrypt(keyName == "RSA_OAEP", wrapped, sessionKey)) {
        logFailedCall(external ? "CryptDecrypt" : "CryptImportKey(SIMPLEBLOB)", error);
        return error == SCARD_W_CANCELLED_BY_USER ? TOLV_E_PIN_CANCELLED : TOLV_E_DECRYPTION;
    }
    // The internal variant imports the key as the algorithm's key; the external one takes the raw
    // key of the expected length, and its ciphertext starts after as many bytes as that key is long.
    std::size_t dataStart = algorithm->ivField;
    if (external) {
        if (sessionKey.size() != algorithm->rawSessionKeyLength) {
            logError("The length of the decrypted session key is not the expected one");
            return TOLV_E_DECRYPTION;
        }
        // The IV still comes from the front of the block, but the ciphertext starts after
        // rawSessionKeyLength bytes. For external 3DES, the IV is bytes 0..7, bytes 8..20 are
        // skipped and the data starts at byte 21.
        dataStart = sessionKey.size();
    } else if (sessionKey.size() != algorithm->keyLength) {
        logFailedCall("CryptImportKey(SIMPLEBLOB)", NTE_BAD_DATA);
        return TOLV_E_DECRYPTION;
    }
    const ByteView block = message.encryptedPayments;
    const std::size_t ivLength = algorithm->id == 0x6603 ? 8 : 16;
    // The block must cover both the IV and the data start; for internal AES 256 that is max(32,
    // 16) = 32 bytes.
    if (block.size() < std::max(dataStart, ivLength)) {
        logFailedCall("CryptSetKeyParam", NTE_BAD_DATA);
        return TOLV_E_DECRYPTION;
    }
    if (!cbcDecrypt(*algorithm, sessionKey, block.data(), block.data() + dataStart, block.size() - dataStart, plain))
        return TOLV_E_DECRYPTION;
    std::fill(sessionKey.begin(), sessionKey.end(), 0);
    return TOLV_OK;
}

// keyAlgorithm RSA_OAEP selects OAEP and any other value selects PKCS#1 v1.5. Both variants
// produce the same output and differ only in the order of the steps and in their log lines.
int encryptForRecipient(const Bytes& plain, const Bytes& recipientCertificate, std::string_view keyAlgorithm,
                        std::string_view dataAlgorithmName, RecipientEncryption& out) {
    const bool external = externalSessionKeys();
    logTrace(external ? "The EncryptionExternal function is used" : "The EncryptionInternal function is used");
    const auto algorithm = dataAlgorithm(dataAlgorithmName);
    if (!algorithm) {
        logError("Unsupported data encryption algorithm: " + std::string(dataAlgorithmName));
        return TOLV_E_ENCRYPTION;
    }
    Bytes key;
    if (!randomBytes(key, algorithm->keyLength)) return TOLV_E_ENCRYPTION;
    // A generated 3DES key is already 24 bytes long, so only its parity bits are set, and
    // cbcEncrypt uses it without expanding it.
    if (algorithm->id == 0x6603) setOddParity(key.data(), key.size());
    Bytes iv;
    if (!randomBytes(iv, algorithm->ivLength)) return TOLV_E_ENCRYPTION;
    Bytes wrapped;
    const bool oaep = keyAlgorithm == "RSA_OAEP";
    if (external) {
        // Key wrapped first, data encrypted after.
        if (!rsaEncrypt(recipientCertificate, oaep, key, wrapped) || !cbcEncrypt(*algorithm, key, iv, plain, out.block))
            return TOLV_E_ENCRYPTION;
    } else {
        if (!cbcEncrypt(*algorithm, key, iv, plain, out.block)) return TOLV_E_ENCRYPTION;
        if (!rsaEncrypt(recipientCertificate, oaep, key, wrapped)) {
            logFailedCall("CryptExportKey(SIMPLEBLOB)", NTE_FAIL);
            return TOLV_E_ENCRYPTION;
        }
    }
    // The clear key is wiped before the reversed wrapped key is stored.
    std::fill(key.begin(), key.end(), 0);
    out.sessionKey = reversed(wrapped);
    return TOLV_OK;
}

// Fails when the name is unknown, the random source fails, or the shared key does not have the
// cipher's key length (21 bytes is also accepted for 3DES).
bool encryptInner(const Bytes& plain, std::string_view dataAlgorithmName, Bytes& out) {
    const auto algorithm = dataAlgorithm(dataAlgorithmName);
    if (!algorithm) {
        logError(formatText("The algorithm (%s) specified for shared key encryption is not supported",
                            std::string(dataAlgorithmName).c_str()));
        return false;
    }
    Bytes iv;
    if (!randomBytes(iv, algorithm->ivLength)) return false;
    return cbcEncrypt(*algorithm, sharedKey(*algorithm), iv, plain, out);
}

}  // namespace epayment
