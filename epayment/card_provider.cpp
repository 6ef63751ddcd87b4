/*
 * Serves the card operations of card_provider.h over a PKCS#11 module. acquire reads the module's
 * library path from the machine registry and opens it through openModule, which loads each library
 * once per process and shares one initialised CardModule per path while any context holds it. It
 * then picks the first initialised token and a key pair, and leaves an open session in the
 * context. The other members work on that session and answer NTE_FAIL once release has closed it.
 * Key pairs are rebuilt from the token's objects by tokenKeys on each call, and signing and
 * decryption go through login first.
 */
#include "epayment/card_provider.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <p11-kit/pkcs11.h>

#include "epayment/cert_codes.h"
#include "epayment/configuration.h"
#include "epayment/external_times.h"
#include "platform/certstore/cert_store.h"
#include "platform/ui/ui.h"

namespace epayment {

namespace cs = platform::certstore;

namespace {

// Guards the modules' start and end, so that a module is never initialised by one thread while
// another finalises it.
std::recursive_mutex modulesMutex;

}  // namespace

// One initialised PKCS#11 module, finalised when the last context on it is released (so that
// a later request reads the module's configuration again).
class CardModule {
public:
    explicit CardModule(CK_FUNCTION_LIST_PTR functions) : f(functions) {}
    // Runs when the last shared_ptr goes, that is when no context and no moduleHold copy remains.
    // Taking the lock here also orders this C_Finalize against a C_Initialize in openModule for
    // the same path, because the weak entry already reads as expired.
    ~CardModule() {
        std::lock_guard lock(modulesMutex);
        f->C_Finalize(nullptr);
    }
    // Function table from the library's C_GetFunctionList; every card call goes through it.
    CK_FUNCTION_LIST_PTR f;
};

namespace {

// Number of PIN prompts login offers before giving up with SCARD_W_WRONG_CHV, unless the token
// locks the PIN sooner.
constexpr int kPinAttempts = 3;
// DER prefix of a SHA-1 DigestInfo.
constexpr uint8_t kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                       0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

// Modules by library path, held weakly so an entry expires once its last holder drops it; expired
// entries stay in the map until openModule overwrites them.
std::map<std::string, std::weak_ptr<CardModule>>& liveModules() {
    static std::map<std::string, std::weak_ptr<CardModule>> modules;
    return modules;
}

// Libraries stay loaded for the process: unloading a PKCS#11 library is not safe in general.
std::map<std::string, void*>& loadedLibraries() {
    static std::map<std::string, void*> libraries;
    return libraries;
}

// Shares the live module for path when there is one, so contexts on the same library share one
// initialisation. Otherwise it loads the library, takes its function list and initialises it with
// OS locking. CKR_CRYPTOKI_ALREADY_INITIALIZED is accepted, and the new CardModule still finalises
// the module when dropped.
uint32_t openModule(const std::string& path, std::shared_ptr<CardModule>& out) {
    std::lock_guard lock(modulesMutex);
    if (auto live = liveModules()[path].lock()) {
        out = live;
        return 0;
    }
    // A reference into the map: a failed dlopen leaves a null entry, so a later call tries to load
    // again.
    void*& handle = loadedLibraries()[path];
    if (!handle) handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return NTE_PROV_DLL_NOT_FOUND;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR functions = nullptr;
    if (!getList || getList(&functions) != CKR_OK || !functions) return NTE_PROV_DLL_NOT_FOUND;
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = functions->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return NTE_FAIL;
    out = std::make_shared<CardModule>(functions);
    liveModules()[path] = out;
    return 0;
}

// One key pair as tokenKeys sees it; decrypts marks the default container.
struct KeyEntry {
    Bytes id;
    std::string label;
    bool decrypts = false;
};

// Two calls: the first, with a null buffer, asks for the length, and the second fills the buffer,
// which is then cut to the reported length. Any failure or unavailable attribute gives empty
// bytes, so callers cannot tell an absent attribute from an empty one.
Bytes attributeBytes(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    if (f->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK) return {};
    value.resize(attribute.ulValueLen);
    return value;
}

// CK_BBOOL values are one byte; anything else, including an unreadable attribute, reads as false.
bool attributeTrue(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    const Bytes value = attributeBytes(f, session, object, type);
    return value.size() == 1 && value[0] != 0;
}

// Bounded search: a token holds a handful of objects.
std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session,
                                          CK_OBJECT_CLASS objectClass, const Bytes* id = nullptr) {
    // The CKA_ID entry is sent only when an id is given (count 2); otherwise the search matches on
    // class alone.
    CK_ATTRIBUTE templ[2] = {{CKA_CLASS, &objectClass, sizeof objectClass}, {CKA_ID, nullptr, 0}};
    CK_ULONG count = 1;
    if (id) {
        templ[1].pValue = const_cast<uint8_t*>(id->data());
        templ[1].ulValueLen = id->size();
        count = 2;
    }
    std::vector<CK_OBJECT_HANDLE> found;
    if (f->C_FindObjectsInit(session, templ, count) != CKR_OK) return found;
    CK_OBJECT_HANDLE batch[64];
    CK_ULONG got = 0;
    // At most 64 rounds of 64 handles, so 4096 objects; a round that returns none ends the search
    // early.
    for (int round = 0; round < 64; ++round) {
        if (f->C_FindObjects(session, batch, 64, &got) != CKR_OK || got == 0) break;
        found.insert(found.end(), batch, batch + got);
    }
    // Ends the search so that the session can start the next C_FindObjectsInit.
    f->C_FindObjectsFinal(session);
    return found;
}

// Lowercase, two digits per byte, high nibble first: {0x0a, 0xff} gives "0aff".
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The key pairs of the token, by CKA_ID, in the order first seen (private keys, then public keys
// for what private keys hide before login).
std::vector<KeyEntry> tokenKeys(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session) {
    std::vector<KeyEntry> keys;
    // Merges an object into the entry of its CKA_ID; objects without an id all share the entry of
    // the empty id. A new entry takes the label of the first object seen, or the hex id when that
    // label is empty. The decrypt flag is only ever set, so one capable object marks the whole
    // pair.
    auto add = [&](CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE decryptAttribute) {
        Bytes id = attributeBytes(f, session, object, CKA_ID);
        auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyEntry& k) { return k.id == id; });
        if (it == keys.end()) {
            KeyEntry entry;
            entry.id = id;
            const Bytes label = attributeBytes(f, session, object, CKA_LABEL);
            entry.label = label.empty() ? hex(id) : std::string(label.begin(), label.end());
            keys.push_back(entry);
            it = keys.end() - 1;
        }
        if (attributeTrue(f, session, object, decryptAttribute)) it->decrypts = true;
    };
    for (CK_OBJECT_HANDLE object : findObjects(f, session, CKO_PRIVATE_KEY)) add(object, CKA_DECRYPT);
    // Public keys come after private keys, with CKA_ENCRYPT standing in for CKA_DECRYPT, so a pair
    // whose private key is hidden before login still appears and can still be the default.
    for (CK_OBJECT_HANDLE object : findObjects(f, session, CKO_PUBLIC_KEY)) add(object, CKA_ENCRYPT);
    return keys;
}

}  // namespace

// Closes the session if it is still open; after release it does nothing.
CardContext::~CardContext() { release(); }

uint32_t CardContext::acquire(std::string_view providerName, std::string_view containerName,
                              std::unique_ptr<CardContext>& out) {
    ExternalTimer timer(&ExternalTimes::token);
    // The value is cut to 1024 characters; a missing or empty path gives NTE_BAD_PROVIDER.
    const auto path = readMachineString(std::string(kProviderKeyTemplate) + std::string(providerName), "Image Path",
                                        1024);
    if (!path || path->empty()) return NTE_BAD_PROVIDER;
    // Constructed with new because the constructor is private.
    std::unique_ptr<CardContext> context(new CardContext());
    if (const uint32_t error = openModule(*path, context->module_)) return error;
    CK_FUNCTION_LIST_PTR f = context->module_->f;
    // Room for 16 slots with a token present; a module reporting more makes C_GetSlotList fail,
    // which returns NTE_FAIL.
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if (f->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return NTE_FAIL;
    // The card: the first initialised token; a reader whose token is blank holds no card.
    const CK_SLOT_ID* card = std::find_if(slots, slots + count, [&](CK_SLOT_ID slot) {
        CK_TOKEN_INFO info{};
        return f->C_GetTokenInfo(slot, &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED);
    });
    if (card == slots + count) return NTE_BAD_KEYSET;
    context->slot_ = *card;
    CK_SESSION_HANDLE session = 0;
    const CK_RV rv = f->C_OpenSession(*card, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    // A token pulled between listing and opening reads as no card, like an empty reader.
    if (rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED) return NTE_BAD_KEYSET;
    if (rv != CKR_OK) return NTE_FAIL;
    context->session_ = session;
    // From here on, an early return destroys a context whose destructor closes this session.
    context->open_ = true;
    const auto keys = tokenKeys(f, session);
    // The default container is the first key pair able to decrypt, in tokenKeys order.
    const auto defaultKey = std::find_if(keys.begin(), keys.end(), [](const KeyEntry& k) { return k.decrypts; });
    const KeyEntry* chosen = nullptr;
    // An empty name picks the default; a given name picks the last pair with that label, because
    // later matches overwrite chosen.
    if (containerName.empty()) {
        if (defaultKey != keys.end()) chosen = &*defaultKey;
    } else {
        for (const auto& key : keys)
            if (key.label == containerName) chosen = &key;
    }
    if (!chosen) return NTE_BAD_KEYSET;
    context->container_ = chosen->label;
    context->keyId_ = chosen->id;
    // Naming the default container explicitly also sets isDefault_, which userKey uses to decide
    // which key kind this context serves.
    context->isDefault_ = defaultKey != keys.end() && &*defaultKey == chosen;
    out = std::move(context);
    return 0;
}

uint32_t CardContext::enumContainers(std::vector<std::string>& names) {
    ExternalTimer timer(&ExternalTimes::token);
    if (!open_) return NTE_FAIL;
    names.clear();
    for (const auto& key : tokenKeys(module_->f, session_)) names.push_back(key.label);
    return 0;
}

uint32_t CardContext::uniqueContainerName(std::string& name) {
    ExternalTimer timer(&ExternalTimes::token);
    if (!open_) return NTE_FAIL;
    const auto keys = tokenKeys(module_->f, session_);
    const auto it = std::find_if(keys.begin(), keys.end(), [](const KeyEntry& k) { return k.decrypts; });
    if (it == keys.end()) return NTE_BAD_KEYSET;
    name = it->label;
    return 0;
}

// AT_KEYEXCHANGE is answered only on the default container and every other spec only elsewhere:
// AT_SIGNATURE on the default container gives NTE_NO_KEY.
uint32_t CardContext::userKey(uint32_t keySpec) {
    if (!open_) return NTE_FAIL;
    if ((keySpec == AT_KEYEXCHANGE) != isDefault_) return NTE_NO_KEY;
    return 0;
}

uint32_t CardContext::keyCertificate(uint32_t keySpec, Bytes& certificate) {
    ExternalTimer timer(&ExternalTimes::token);
    if (const uint32_t error = userKey(keySpec)) return error;
    // The first certificate object with this pair's CKA_ID and a non-empty value is returned.
    for (CK_OBJECT_HANDLE object : findObjects(module_->f, session_, CKO_CERTIFICATE, &keyId_)) {
        certificate = attributeBytes(module_->f, session_, object, CKA_VALUE);
        if (!certificate.empty()) return 0;
    }
    return NTE_NO_KEY;
}

uint32_t CardContext::cardCaCertificate(uint32_t keySpec, Bytes& certificate) {
    ExternalTimer timer(&ExternalTimes::token);
    Bytes own;
    if (const uint32_t error = keyCertificate(keySpec, own)) return error;
    // The card's CA does not depend on the container's certificate being readable: with an
    // undecodable certificate the card's first CA certificate is taken, and the caller finds the
    // certificate itself at fault.
    const auto issuer = cs::encodedIssuer(own);
    const auto keys = tokenKeys(module_->f, session_);
    // Certificates whose CKA_ID belongs to a key pair are containers' own and are skipped; a
    // certificate without an id is always a candidate.
    for (CK_OBJECT_HANDLE object : findObjects(module_->f, session_, CKO_CERTIFICATE)) {
        const Bytes id = attributeBytes(module_->f, session_, object, CKA_ID);
        if (!id.empty() && std::any_of(keys.begin(), keys.end(), [&](const KeyEntry& k) { return k.id == id; }))
            continue;
        Bytes value = attributeBytes(module_->f, session_, object, CKA_VALUE);
        const auto subject = cs::encodedSubject(value);
        // A certificate whose subject cannot be decoded is never chosen.
        if (subject && (!issuer || *subject == *issuer)) {
            certificate = std::move(value);
            return 0;
        }
    }
    return NTE_NO_KEY;
}

// Reads the slot of this context at call time, so it reflects removal after acquire: 1 when a
// token is present, 0 otherwise.
uint32_t CardContext::cardInserted(uint32_t& inserted) {
    ExternalTimer timer(&ExternalTimes::token);
    if (!open_) return NTE_FAIL;
    CK_SLOT_INFO info{};
    if (module_->f->C_GetSlotInfo(slot_, &info) != CKR_OK) return NTE_FAIL;
    inserted = (info.flags & CKF_TOKEN_PRESENT) ? 1 : 0;
    return 0;
}

// No prompt is shown when the session is already in a user state or the token needs no login. On a
// protected authentication path, login is made with a null PIN and the token takes the PIN itself.
uint32_t CardContext::login() {
    CK_FUNCTION_LIST_PTR f = module_->f;
    CK_SESSION_INFO session{};
    if (f->C_GetSessionInfo(session_, &session) != CKR_OK) return NTE_FAIL;
    if (session.state == CKS_RO_USER_FUNCTIONS || session.state == CKS_RW_USER_FUNCTIONS) return 0;
    CK_TOKEN_INFO token{};
    if (f->C_GetTokenInfo(slot_, &token) != CKR_OK) return NTE_FAIL;
    if (!(token.flags & CKF_LOGIN_REQUIRED)) return 0;
    if (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) {
        const CK_RV rv = f->C_Login(session_, CKU_USER, nullptr, 0);
        return rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN ? 0 : NTE_FAIL;
    }
    std::string prompt = "Enter the PIN of your smart card";
    for (int attempt = 0; attempt < kPinAttempts; ++attempt) {
        auto pin = platform::ui::askText("Smart card PIN", prompt, true, platform::ui::Consent::Yes);
        // A null answer means the dialog was cancelled and ends at once.
        if (!pin) return SCARD_W_CANCELLED_BY_USER;
        const CK_RV rv = f->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin->data()), pin->size());
        // Clears the PIN text right after use so it does not stay in the string's buffer.
        std::fill(pin->begin(), pin->end(), '\0');
        if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return 0;
        if (rv == CKR_PIN_LOCKED) return SCARD_W_CHV_BLOCKED;
        // Only an incorrect PIN or one of bad length earns another try.
        if (rv != CKR_PIN_INCORRECT && rv != CKR_PIN_LEN_RANGE) return NTE_FAIL;
        // Token flags read after the failure choose the next prompt; if C_GetTokenInfo fails the
        // flags stay zero, giving the plain retry prompt.
        CK_TOKEN_INFO after{};
        f->C_GetTokenInfo(slot_, &after);
        if (after.flags & CKF_USER_PIN_LOCKED) return SCARD_W_CHV_BLOCKED;
        prompt = (after.flags & CKF_USER_PIN_FINAL_TRY)   ? "Wrong PIN. One try is left; enter the PIN"
                 : (after.flags & CKF_USER_PIN_COUNT_LOW) ? "Wrong PIN. Few tries are left; enter the PIN"
                                                          : "Wrong PIN; enter the PIN";
    }
    // Reached after three wrong PINs in a row.
    return SCARD_W_WRONG_CHV;
}

// Checks the key kind and logs in, then signs the DigestInfo prefix followed by the 20 digest
// bytes with raw CKM_RSA_PKCS, so the module only adds padding. The size query bounds the
// signature at 2048 bytes, and a not-logged-in answer there is reported as a user cancellation.
// The result is reversed to least significant byte first.
uint32_t CardContext::signSha1(uint32_t keySpec, const uint8_t digest[20], Bytes& signature) {
    ExternalTimer timer(&ExternalTimes::token);
    if (const uint32_t error = userKey(keySpec)) return error;
    if (const uint32_t error = login()) return error;
    CK_FUNCTION_LIST_PTR f = module_->f;
    const auto keys = findObjects(f, session_, CKO_PRIVATE_KEY, &keyId_);
    if (keys.empty()) return NTE_NO_KEY;
    Bytes input(kSha1DigestInfo, kSha1DigestInfo + sizeof kSha1DigestInfo);
    input.insert(input.end(), digest, digest + 20);
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    // Signs with the first private key holding this pair's CKA_ID.
    if (f->C_SignInit(session_, &mechanism, keys.front()) != CKR_OK) return NTE_FAIL;
    CK_ULONG length = 0;
    const CK_RV sized = f->C_Sign(session_, input.data(), input.size(), nullptr, &length);
    if (sized == CKR_USER_NOT_LOGGED_IN) return SCARD_W_CANCELLED_BY_USER;
    if (sized != CKR_OK || length == 0 || length > 2048) return NTE_FAIL;
    signature.assign(length, 0);
    if (f->C_Sign(session_, input.data(), input.size(), signature.data(), &length) != CKR_OK) return NTE_FAIL;
    signature.resize(length);
    std::reverse(signature.begin(), signature.end());
    return 0;
}

uint32_t CardContext::decrypt(bool oaep, const Bytes& data, Bytes& plain) {
    ExternalTimer timer(&ExternalTimes::token);
    if (const uint32_t error = userKey(AT_KEYEXCHANGE)) return error;
    if (const uint32_t error = login()) return error;
    CK_FUNCTION_LIST_PTR f = module_->f;
    const auto keys = findObjects(f, session_, CKO_PRIVATE_KEY, &keyId_);
    if (keys.empty()) return NTE_NO_KEY;
    // OAEP uses SHA-1 with MGF1-SHA1 and no label.
    CK_RSA_PKCS_OAEP_PARAMS params{CKM_SHA_1, CKG_MGF1_SHA1, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM mechanism = oaep ? CK_MECHANISM{CKM_RSA_PKCS_OAEP, &params, sizeof params}
                                  : CK_MECHANISM{CKM_RSA_PKCS, nullptr, 0};
    if (f->C_DecryptInit(session_, &mechanism, keys.front()) != CKR_OK) return NTE_FAIL;
    // The output buffer has the input's size, which for RSA is the modulus length and bounds the
    // plaintext; any decrypt failure reports NTE_BAD_DATA.
    plain.assign(data.size(), 0);
    CK_ULONG length = plain.size();
    if (f->C_Decrypt(session_, const_cast<uint8_t*>(data.data()), data.size(), plain.data(), &length) != CKR_OK)
        return NTE_BAD_DATA;
    plain.resize(length);
    return 0;
}

// open_ is cleared before closing, so a second release or the destructor does nothing. Dropping
// module_ finalises the module when no other context or hold shares it. A session already gone
// with the device counts as success.
uint32_t CardContext::release() {
    ExternalTimer timer(&ExternalTimes::token);
    if (!open_) return 0;
    open_ = false;
    const CK_RV rv = module_->f->C_CloseSession(session_);
    module_.reset();
    return rv == CKR_OK || rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_DEVICE_REMOVED ? 0 : NTE_FAIL;
}

}  // namespace epayment
