// Certificate decoding and chain building over OpenSSL, against the system certificate stores:
// what the signing control asks of the platform's certificate functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace epayment {

using Bytes = std::vector<uint8_t>;

inline constexpr std::string_view kVlmInfoOid = "2.16.56.1.8.1";

// The three first items of a VlmInfo extension, each cut to the capacity kept for it.
struct VlmInfo {
    std::string ownerAlgoParam;  // 180 characters
    std::string second;          // 80
    std::string third;           // 424
};
inline constexpr std::size_t kOwnerAlgoParamCapacity = 180;
inline constexpr std::size_t kVlmSecondCapacity = 80;
inline constexpr std::size_t kVlmThirdCapacity = 424;

// "S:a:T:b:text".
struct OwnerAlgoParam {
    char status = 0;
    char a = 0;
    char userType = 0;
    char b = 0;
    std::string text;
};

enum class VlmInfoResult { Absent, Present, Malformed };

// The extension's value decoded from a DER certificate; Malformed when the certificate or the
// extension cannot be decoded, or an item is not a string.
VlmInfoResult decodeVlmInfo(const Bytes& certificate, VlmInfo& out);
// Decodes the value of the extension itself (the DER SEQUENCE of strings).
bool decodeVlmInfoValue(const uint8_t* data, std::size_t length, VlmInfo& out);
std::optional<OwnerAlgoParam> parseOwnerAlgoParam(std::string_view text);

// RSA public key of a certificate, most significant byte first without leading zero bytes.
struct RsaPublicKey {
    Bytes modulus;
    Bytes exponent;
};
// 0, or CERT_E_MALFORMED (also for a third element in the key's SEQUENCE).
uint32_t decodeRsaPublicKey(const Bytes& certificate, RsaPublicKey& out);

// What a user certificate tells about its owner.
struct UserIdentity {
    std::string pkiUserId;  // 12 digits
    bool nonRepudiation = false;
};
// 0, or CERT_E_MALFORMED (serial number attribute not of 20 characters or failing the user id
// rule, key usage missing or not 1 or 2 bytes long); the reason is logged.
uint32_t LuxCertDecode(const Bytes& certificate, UserIdentity& out);
// The user id rule on the 20-character subject serial number: the last 12 characters are
// digits, their value positive, and the first ten digits modulo 97 equal the last two (97 counts
// as 0). The user id, or nothing.
std::optional<std::string> pkiUserIdFromSerial(std::string_view serial);

// Texts of a certificate.
std::string serialHex(const Bytes& certificate);  // lowercase, most significant first
std::optional<std::string> subjectCommonName(const Bytes& certificate);
std::optional<std::string> issuerCommonName(const Bytes& certificate);
// "%4.4u%2.2u%2.2u%2.2u%2.2u%2.2uZ".
std::string validityText(const Bytes& certificate, bool notAfter);
// Byte-identical encoded issuer and subject names.
bool selfIssued(const Bytes& certificate);
// Basic constraints say CA.
bool basicConstraintsCa(const Bytes& certificate);
// The certificate policy identifiers; nothing when the extension is absent, an empty list
// with `failed` set when it cannot be decoded.
std::optional<std::vector<std::string>> certificatePolicies(const Bytes& certificate, bool& failed);

// A chain built with the default engine: the trusted roots are the ROOT stores, intermediate
// certificates come from the CA stores (current user, then local machine). The elements are in
// order from the certificate to its root; `error` is 0 or the certificate error of the first
// failing check, at `errorDepth` (-1: the chain as a whole).
struct Chain {
    std::vector<Bytes> elements;
    uint32_t error = 0;
    int errorDepth = -1;
};
std::optional<Chain> buildChain(const Bytes& certificate);

// While one lives on a thread, chains built there use the stores as they were read when it was
// made: one signing request reads them once instead of for every chain.
class ChainStoreSnapshot {
public:
    ChainStoreSnapshot();
    ~ChainStoreSnapshot();
    ChainStoreSnapshot(const ChainStoreSnapshot&) = delete;
    ChainStoreSnapshot& operator=(const ChainStoreSnapshot&) = delete;

    struct Stores;

private:
    Stores* stores_;
    Stores* previous_;
};

}  // namespace epayment
