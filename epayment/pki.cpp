/*
 * Reads certificate fields with OpenSSL and builds certificate chains. Each reader parses the DER
 * certificate itself through ossl::certificate and reports bad input through its own result: a
 * code, an empty string, nullopt or false. The fields covered are the kVlmInfoOid extension's
 * strings, the RSA modulus and exponent, the user id in the subject serial number with its check
 * digits, key usage, the serial, common names, validity times, basic constraints and policies.
 * buildChain verifies against roots and CA certificates read from the system stores. A
 * ChainStoreSnapshot alive on the same thread lets repeated calls share one reading of those
 * stores.
 */
#include "epayment/pki.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "epayment/cert_codes.h"
#include "epayment/control_log.h"
#include "epayment/ossl.h"
#include "platform/certstore/cert_store.h"
#include "platform/certstore/chain_errors.h"

namespace epayment {

namespace cs = platform::certstore;

namespace {

// The extension of `oid` (dotted text) of a certificate, or null.
const X509_EXTENSION* findExtension(const X509* certificate, std::string_view oid) {
    // Returns the first extension whose OID, written as dotted text into a 128-byte buffer, equals
    // oid.
    const int count = X509_get_ext_count(certificate);
    char text[128];
    for (int i = 0; i < count; ++i) {
        const X509_EXTENSION* extension = X509_get_ext(certificate, i);
        OBJ_obj2txt(text, sizeof text, X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension)), 1);
        if (oid == text) return extension;
    }
    return nullptr;
}

// The string's raw content bytes with no character-set conversion, cut to capacity bytes.
std::string cut(const ASN1_STRING* item, std::size_t capacity) {
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(item)),
                     static_cast<std::size_t>(ASN1_STRING_length(item)));
    if (text.size() > capacity) text.resize(capacity);
    return text;
}

// Unsigned big-endian bytes without leading zeros; zero gives an empty vector.
Bytes bignumBytes(const BIGNUM* number) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, out.data());
    return out;
}

// The first common name, converted to UTF-8; nullopt when there is none or the conversion fails.
std::optional<std::string> commonName(const X509_NAME* name) {
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return std::nullopt;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

}  // namespace

// The value must be a DER SEQUENCE that uses up all length bytes. Its first three elements go to
// ownerAlgoParam, second and third, each cut to its capacity. Further elements are ignored,
// missing ones leave their fields empty, and a non-string element makes the result false.
bool decodeVlmInfoValue(const uint8_t* data, std::size_t length, VlmInfo& out) {
    const unsigned char* p = data;
    ossl::Ptr<ASN1_SEQUENCE_ANY> items(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(length)));
    if (!items || p != data + length) return false;
    // Cleared so that fields from an earlier decode do not survive.
    out = {};
    const int count = sk_ASN1_TYPE_num(items.get());
    for (int i = 0; i < count && i < 3; ++i) {
        const ASN1_TYPE* item = sk_ASN1_TYPE_value(items.get(), i);
        switch (item->type) {
        case V_ASN1_UTF8STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_T61STRING:
        case V_ASN1_VISIBLESTRING:
        case V_ASN1_NUMERICSTRING:
        case V_ASN1_BMPSTRING:
        case V_ASN1_UNIVERSALSTRING:
        case V_ASN1_OCTET_STRING:
        case V_ASN1_GENERALSTRING:
        case V_ASN1_VIDEOTEXSTRING:
        case V_ASN1_GRAPHICSTRING: break;
        default: return false;
        }
        const ASN1_STRING* text = item->value.asn1_string;
        if (i == 0) out.ownerAlgoParam = cut(text, kOwnerAlgoParamCapacity);
        if (i == 1) out.second = cut(text, kVlmSecondCapacity);
        if (i == 2) out.third = cut(text, kVlmThirdCapacity);
    }
    return true;
}

// Malformed for an undecodable certificate or extension value, and Absent when the certificate has
// no kVlmInfoOid extension.
VlmInfoResult decodeVlmInfo(const Bytes& certificate, VlmInfo& out) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return VlmInfoResult::Malformed;
    const X509_EXTENSION* extension = findExtension(x509.get(), kVlmInfoOid);
    if (!extension) return VlmInfoResult::Absent;
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    return decodeVlmInfoValue(ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value)), out)
               ? VlmInfoResult::Present
               : VlmInfoResult::Malformed;
}

// Four single characters, each followed by a colon, then text up to the next colon.
// "a:b:c:d:xyz:rest" gives a, b, c, d and "xyz"; "a:b:c:d:" gives empty text; shorter input or a
// misplaced colon gives nullopt.
std::optional<OwnerAlgoParam> parseOwnerAlgoParam(std::string_view text) {
    if (text.size() < 8 || text[1] != ':' || text[3] != ':' || text[5] != ':' || text[7] != ':') return std::nullopt;
    OwnerAlgoParam out{text[0], text[2], text[4], text[6], {}};
    std::string_view rest = text.substr(8);
    out.text = std::string(rest.substr(0, rest.find(':')));
    return out;
}

// The public key bits must be a SEQUENCE of exactly two non-negative INTEGERs, the modulus and
// then the exponent, each stored as unsigned big-endian bytes. Returns 0, or CERT_E_MALFORMED with
// a log line for each kind of failure.
uint32_t decodeRsaPublicKey(const Bytes& certificate, RsaPublicKey& out) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return CERT_E_MALFORMED;
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(x509.get());
    if (!bits) return CERT_E_MALFORMED;
    const unsigned char* p = ASN1_STRING_get0_data(bits);
    const unsigned char* end = p + ASN1_STRING_length(bits);
    ossl::Ptr<ASN1_SEQUENCE_ANY> items(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, end - p));
    if (!items || sk_ASN1_TYPE_num(items.get()) < 1) {
        logFailedCall("CryptDecodeObjectEx(Pk mod)", CRYPT_E_ASN1_BADTAG);
        return CERT_E_MALFORMED;
    }
    auto integer = [&](int index, const char* call, Bytes& value) {
        const ASN1_TYPE* item = sk_ASN1_TYPE_value(items.get(), index);
        ossl::Ptr<BIGNUM> number(item->type == V_ASN1_INTEGER ? ASN1_INTEGER_to_BN(item->value.integer, nullptr)
                                                              : nullptr);
        if (!number || BN_is_negative(number.get())) {
            logFailedCall(call, CRYPT_E_ASN1_BADTAG);
            return false;
        }
        value = bignumBytes(number.get());
        return true;
    };
    if (!integer(0, "CryptDecodeObjectEx(Pk mod)", out.modulus)) return CERT_E_MALFORMED;
    if (sk_ASN1_TYPE_num(items.get()) < 2) {
        logFailedCall("CryptDecodeObjectEx(Pk exp)", CRYPT_E_ASN1_BADTAG);
        return CERT_E_MALFORMED;
    }
    if (!integer(1, "CryptDecodeObjectEx(Pk exp)", out.exponent)) return CERT_E_MALFORMED;
    // A third element is refused rather than ignored.
    if (sk_ASN1_TYPE_num(items.get()) > 2) {
        logError("Unexpected element found in the public key encoding");
        return CERT_E_MALFORMED;
    }
    return 0;
}

// The last twelve of the 20 characters are the id, and all of them must be digits, not all zero;
// the first eight are not checked. The last two digits must equal the first ten modulo 97, with 97
// also standing for 0. For example, 000000000101 (prefix 1, check 01) passes, 000000009797 (97 %
// 97 = 0, and 97 counts as 0) passes, and 000000000102 fails.
std::optional<std::string> pkiUserIdFromSerial(std::string_view serial) {
    if (serial.size() != 20) return std::nullopt;
    const std::string_view id = serial.substr(8);
    uint64_t value = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return std::nullopt;
        // Twelve decimal digits fit in uint64_t without overflow.
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value == 0) return std::nullopt;
    const uint64_t prefix = value / 100;
    uint64_t check = value % 100;
    if (check == 97) check = 0;
    if (prefix % 97 != check) return std::nullopt;
    return std::string(id);
}

// Returns 0 or CERT_E_MALFORMED; out is written only on success. It needs the subject serialNumber
// attribute as exactly 20 bytes with no NUL, an id that passes its check, and a decodable KeyUsage
// extension.
uint32_t LuxCertDecode(const Bytes& certificate, UserIdentity& out) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) {
        logFailedCall("CryptDecodeObjectEx(X509_NAME)", CRYPT_E_ASN1_BADTAG);
        return CERT_E_MALFORMED;
    }
    const X509_NAME* subject = X509_get_subject_name(x509.get());
    const int index = X509_NAME_get_index_by_NID(subject, NID_serialNumber, -1);
    if (index < 0) {
        logTrace("Failed CertFindRDNAttr(szOID_DEVICE_SERIAL_NUMBER)");
        return CERT_E_MALFORMED;
    }
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    const std::string serial(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                             static_cast<std::size_t>(ASN1_STRING_length(value)));
    if (serial.size() != 20 || serial.find('\0') != std::string::npos) {
        logTrace("Failed CertRDNValueToStr(szOID_DEVICE_SERIAL_NUMBER)");
        return CERT_E_MALFORMED;
    }
    auto id = pkiUserIdFromSerial(serial);
    if (!id) {
        logTrace("Invalid Subject Serial Number");
        return CERT_E_MALFORMED;
    }
    const X509_EXTENSION* extension = findExtension(x509.get(), "2.5.29.15");
    if (!extension) {
        logTrace("Extension KeyUsage not found in user certificate");
        return CERT_E_MALFORMED;
    }
    const ASN1_OCTET_STRING* encoded = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    const unsigned char* p = ASN1_STRING_get0_data(encoded);
    ossl::Ptr<ASN1_BIT_STRING> usage(d2i_ASN1_BIT_STRING(nullptr, &p, ASN1_STRING_length(encoded)));
    if (!usage) {
        logFailedCall("CryptDecodeObjectEx(X509_KEY_USAGE)", CRYPT_E_ASN1_BADTAG);
        return CERT_E_MALFORMED;
    }
    const int length = ASN1_STRING_length(usage.get());
    // KeyUsage defines at most nine bits, which fit in one or two content bytes.
    if (length < 1 || length > 2) {
        logTrace("Unable to decode the KeyUsage extension");
        return CERT_E_MALFORMED;
    }
    out.pkiUserId = *id;
    // In KeyUsage bit order the first content byte holds digitalSignature as 0x80 and
    // nonRepudiation as 0x40.
    out.nonRepudiation = (ASN1_STRING_get0_data(usage.get())[0] & 0x40) != 0;
    return 0;
}

// Lower-case hex of the serial's content bytes, two characters per byte, so bytes 01 0A give
// "010a". It is empty for an undecodable certificate or for a serial longer than 40 bytes (80
// characters).
std::string serialHex(const Bytes& certificate) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return {};
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x509.get());
    std::string text;
    char hex[3];
    for (int i = 0; i < ASN1_STRING_length(serial); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", ASN1_STRING_get0_data(serial)[i]);
        text += hex;
    }
    return text.size() > 80 ? std::string() : text;
}

std::optional<std::string> subjectCommonName(const Bytes& certificate) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return std::nullopt;
    return commonName(X509_get_subject_name(x509.get()));
}

std::optional<std::string> issuerCommonName(const Bytes& certificate) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return std::nullopt;
    return commonName(X509_get_issuer_name(x509.get()));
}

// notBefore or notAfter as 15 characters: a four-digit year, then two digits each for month, day,
// hour, minute and second, then Z. It is empty when the certificate or the time cannot be decoded.
std::string validityText(const Bytes& certificate, bool notAfter) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return {};
    std::tm when{};
    if (ASN1_TIME_to_tm(notAfter ? X509_get0_notAfter(x509.get()) : X509_get0_notBefore(x509.get()), &when) != 1)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%4.4u%2.2u%2.2u%2.2u%2.2u%2.2uZ", unsigned(when.tm_year + 1900),
                  unsigned(when.tm_mon + 1), unsigned(when.tm_mday), unsigned(when.tm_hour), unsigned(when.tm_min),
                  unsigned(when.tm_sec));
    return text;
}

bool selfIssued(const Bytes& certificate) { return cs::isSelfIssued(certificate); }

// True only for a decodable basicConstraints extension with the CA flag set; false when the
// extension is absent.
bool basicConstraintsCa(const Bytes& certificate) {
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) return false;
    ossl::Ptr<BASIC_CONSTRAINTS> constraints(
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x509.get(), NID_basic_constraints, nullptr, nullptr)));
    return constraints && constraints->ca;
}

std::optional<std::vector<std::string>> certificatePolicies(const Bytes& certificate, bool& failed) {
    failed = false;
    ossl::Ptr<X509> x509 = ossl::certificate(certificate);
    if (!x509) {
        failed = true;
        return std::vector<std::string>{};
    }
    const X509_EXTENSION* extension = findExtension(x509.get(), "2.5.29.32");
    if (!extension) return std::nullopt;
    ossl::Ptr<CERTIFICATEPOLICIES> policies(
        static_cast<CERTIFICATEPOLICIES*>(X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(extension))));
    if (!policies) {
        failed = true;
        return std::vector<std::string>{};
    }
    std::vector<std::string> ids;
    char text[128];
    for (int i = 0; i < sk_POLICYINFO_num(policies.get()); ++i) {
        OBJ_obj2txt(text, sizeof text, sk_POLICYINFO_value(policies.get(), i)->policyid, 1);
        ids.emplace_back(text);
    }
    return ids;
}

// Owns the trusted roots as an X509_STORE and the intermediate CA certificates as an untrusted
// stack.
struct ChainStoreSnapshot::Stores {
    ossl::Ptr<X509_STORE> trusted;
    ossl::Ptr<STACK_OF(X509)> untrusted;
};

namespace {

// The snapshot in force on this thread; it is null when none is alive, and then buildChain reads
// the stores on each call.
thread_local ChainStoreSnapshot::Stores* snapshot = nullptr;

// Returns false only when allocation fails. A system store that cannot be opened, or a certificate
// that does not parse, is skipped.
bool readStores(ChainStoreSnapshot::Stores& stores) {
    stores.trusted.reset(X509_STORE_new());
    stores.untrusted.reset(sk_X509_new_null());
    if (!stores.trusted || !stores.untrusted) return false;
    for (auto location : {cs::Location::CurrentUser, cs::Location::LocalMachine}) {
        // The X509_STORE takes its own reference, so the local Ptr frees only its own.
        if (auto roots = cs::openSystemStore(location, "ROOT"))
            for (const auto& root : *roots)
                if (auto x = ossl::certificate(root.der)) X509_STORE_add_cert(stores.trusted.get(), x.get());
    }
    // The current user's CA store also shows the local machine's.
    if (auto cas = cs::openSystemStore(cs::Location::CurrentUser, "CA"))
        for (const auto& ca : *cas)
            if (X509* x = ossl::certificate(ca.der).release()) sk_X509_push(stores.untrusted.get(), x);
    return true;
}

}  // namespace

// The stores are installed for this thread only when reading succeeds; otherwise the previous
// snapshot, if any, stays in force. previous_ keeps it so the destructor can restore it.
ChainStoreSnapshot::ChainStoreSnapshot() : stores_(new Stores), previous_(snapshot) {
    if (readStores(*stores_)) snapshot = stores_;
}

ChainStoreSnapshot::~ChainStoreSnapshot() {
    // The previous snapshot is put back only when this one is still the installed one.
    if (snapshot == stores_) snapshot = previous_;
    delete stores_;
}

// Returns nullopt when the certificate does not parse or the stores or context cannot be made.
// Otherwise returns a Chain whose error is 0 on success, or the mapped verification error together
// with the depth it occurred at.
std::optional<Chain> buildChain(const Bytes& certificate) {
    ossl::Ptr<X509> target = ossl::certificate(certificate);
    if (!target) return std::nullopt;
    ChainStoreSnapshot::Stores own;
    ChainStoreSnapshot::Stores* stores = snapshot;
    if (!stores) {
        if (!readStores(own)) return std::nullopt;
        stores = &own;
    }
    X509_STORE* store = stores->trusted.get();
    STACK_OF(X509)* untrusted = stores->untrusted.get();
    ossl::Ptr<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store, target.get(), untrusted) != 1) return std::nullopt;
    Chain chain;
    const int verified = X509_verify_cert(context.get());
    if (verified != 1) {
        chain.error =
            platform::certstore::chainErrorCode(X509_STORE_CTX_get_error(context.get())).value_or(TRUST_E_FAIL);
        // An unmapped error, or one mapped to 0, becomes TRUST_E_FAIL, so a failed verification
        // never reports 0.
        if (chain.error == 0) chain.error = TRUST_E_FAIL;
        chain.errorDepth = X509_STORE_CTX_get_error_depth(context.get());
    }
    // Takes whatever chain the context holds, target first and in DER, even after a failed
    // verification. Without a chain, the target alone is returned.
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
    if (built) {
        for (int i = 0; i < sk_X509_num(built); ++i) chain.elements.push_back(ossl::encode(sk_X509_value(built, i)));
    } else {
        chain.elements.push_back(certificate);
    }
    return chain;
}

}  // namespace epayment
