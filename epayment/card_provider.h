// The smart-card provider: the operations the signing control asks of the card vendor's
// provider, served by a PKCS#11 module registered under the provider's name
// (HKLM "Software\Microsoft\Cryptography\Defaults\Provider\<name>" "Image Path").
//
// A card is the first token present in the module's slots. A key container is a key pair on the
// token, named by its CKA_LABEL (hexadecimal CKA_ID without one); its certificate is the
// certificate object of the same CKA_ID. The default container holds the key that may decrypt
// (the key exchange key); every other key pair is another container. The card's CA certificate
// is the certificate object without a key whose subject is the issuer of the container's
// certificate (the first one when that certificate cannot be decoded). The PIN is asked through
// the ui service when a private key is first used in a session; results of signing travel least
// significant byte first. Errors are the provider codes of cert_codes.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "epayment/pki.h"

namespace epayment {

inline constexpr uint32_t AT_KEYEXCHANGE = 1;
inline constexpr uint32_t AT_SIGNATURE = 2;

inline constexpr std::string_view kProviderKeyTemplate = "Software\\Microsoft\\Cryptography\\Defaults\\Provider\\";

class CardModule;

class CardContext {
public:
    ~CardContext();
    CardContext(const CardContext&) = delete;
    CardContext& operator=(const CardContext&) = delete;

    // CryptAcquireContext on the provider's container (empty: the default container). 0, or
    // NTE_BAD_KEYSET when no card is present or the container is not on it, NTE_BAD_PROVIDER
    // when the provider is not registered, NTE_PROV_DLL_NOT_FOUND / NTE_FAIL otherwise.
    static uint32_t acquire(std::string_view providerName, std::string_view containerName,
                            std::unique_ptr<CardContext>& out);

    const std::string& containerName() const { return container_; }
    // PP_ENUMCONTAINERS: every container name of the card.
    uint32_t enumContainers(std::vector<std::string>& names);
    // PP_UNIQUE_CONTAINER of the default container.
    uint32_t uniqueContainerName(std::string& name);
    // CryptGetUserKey: whether this container holds a key of that kind (NTE_NO_KEY otherwise).
    uint32_t userKey(uint32_t keySpec);
    // KP_CERTIFICATE and the vendor parameter GKP_CERTIFICATE_ROOT.
    uint32_t keyCertificate(uint32_t keySpec, Bytes& certificate);
    uint32_t cardCaCertificate(uint32_t keySpec, Bytes& certificate);
    // GPP_CARD_INSERTED.
    uint32_t cardInserted(uint32_t& inserted);
    // CryptSignHash with a SHA-1 digest: signature least significant byte first.
    // SCARD_W_CANCELLED_BY_USER when the PIN prompt is cancelled.
    uint32_t signSha1(uint32_t keySpec, const uint8_t digest[20], Bytes& signature);
    // Decryption with the key exchange key (RSA PKCS #1 v1.5 or OAEP); `data` most significant
    // byte first.
    uint32_t decrypt(bool oaep, const Bytes& data, Bytes& plain);
    // CryptReleaseContext.
    uint32_t release();
    // Keeps the provider's module loaded and initialised while held, across context releases
    // (one signing request holds it, so that reopening a container does not start the module anew).
    std::shared_ptr<const void> moduleHold() const { return module_; }

private:
    CardContext() = default;
    uint32_t login();

    std::shared_ptr<CardModule> module_;
    unsigned long slot_ = 0;
    unsigned long session_ = 0;
    std::string container_;
    Bytes keyId_;
    bool isDefault_ = false;
    bool open_ = false;
};

}  // namespace epayment
