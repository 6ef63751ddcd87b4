// The e-payment message: binary layout, decoding rules and its in-memory form.
//
// Every length and count is an unsigned 32-bit integer, least significant byte first; a "block"
// is such a length followed by that many bytes. The message comes from the network: every read
// is checked against the bytes that remain, and nothing is allocated beyond what the message
// itself holds.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "timestamp.h"

namespace epayment {

using ByteView = std::span<const uint8_t>;

inline constexpr std::string_view kMessageTag = "Velmar_e-payment";
// 0x22 0xAA 0xDE 0xC1 0xDE, "Velmar", 0x3C 0x7C, 0xE0 0x2F 0x8A.
inline constexpr std::array<uint8_t, 16> kControlTag = {0x22, 0xAA, 0xDE, 0xC1, 0xDE, 'V',  'e',  'l',
                                                        'm',  'a',  'r',  0x3C, 0x7C, 0xE0, 0x2F, 0x8A};
inline constexpr std::array<uint8_t, 4> kMessageVersion = {0x00, 0x01, 0x00, 0x00};
inline constexpr uint8_t kEncryptedFlag = 1;
inline constexpr std::size_t kReservedDigestSize = 20;
inline constexpr std::size_t kPaymentsHeaderSize = 20;
inline constexpr std::size_t kTerminatorSize = 20;
inline constexpr std::size_t kMaxPayments = 30;
// The clock allowance at the start of the validity window.
inline constexpr FileTime kStartAllowance = 300 * kFileTimeUnitsPerSecond;

using PaymentsHeader = std::array<uint8_t, kPaymentsHeaderSize>;

struct PaymentRecord {
    std::vector<uint8_t> recordData;  // kept, not interpreted
    std::vector<uint8_t> reference;   // enters the signed data as it stands
    std::vector<uint8_t> image;       // JPEG picture of the payment
    std::string detailUrl;            // without its terminator; empty when there is none
};

// Views refer into the decoded message buffer, which must outlive the structure; the payments
// and the payments header are owned copies.
struct EPaymentMessage {
    ByteView message;
    uint8_t encryptionFlag = 0;  // as received; only 1 means encrypted
    ByteView version;
    FileTime notBefore = 0;
    FileTime notAfter = 0;
    int64_t validityDuration = 0;  // not-after minus not-before, 100-ns units
    ByteView pkiUserId;
    ByteView serverCertificate;
    ByteView encryptionCertificate;
    ByteView reservedDigest;
    uint32_t caCount = 0;             // as announced
    std::vector<ByteView> caEntries;  // as read: at least one, also when caCount is 0

    // Encrypted form only: the four blocks as received, for the decryption.
    ByteView encryptedSessionKey;
    ByteView keyAlgorithm;
    ByteView dataAlgorithm;
    ByteView encryptedPayments;

    // Plain form: filled by parseMessage; encrypted form: by the caller after decryption.
    PaymentsHeader paymentsHeader{};
    std::vector<PaymentRecord> payments;

    ByteView trailer;
    ByteView serverSignature;
    // Offset of the trailer's length field: the server signature covers the bytes from offset 32
    // up to here, then bytes 0 to 31.
    std::size_t trailerOffset = 0;

    bool encrypted() const { return encryptionFlag == kEncryptedFlag; }
    // The CA list that user certificate chains are checked against: the announced entries.
    std::span<const ByteView> authorisedCAs() const;
};

// Whether the page with the WrongTime error is opened when the clock is outside the window.
enum class WrongTimePage { Show, Skip };

// Decodes and checks a message (every section up to the server signature; the payments block
// too for a plain message). TOLV_OK, or a return code with its log line; on failure `out` is
// left empty.
int parseMessage(ByteView decoded, std::chrono::system_clock::time_point now, EPaymentMessage& out,
                 WrongTimePage page = WrongTimePage::Show);

// Decodes a payments block (plain, or decrypted: bytes after the terminator are not looked at).
// `consumed` counts the header, the records and the terminator.
int parsePayments(ByteView block, PaymentsHeader& header, std::vector<PaymentRecord>& records, std::size_t& consumed);

// not-before minus 300 seconds <= now <= not-after.
bool withinValidity(FileTime notBefore, FileTime notAfter, FileTime now);

// The first step of a signing request: the base64 text decoded into `decoded`; TOLV_OK, or
// TOLV_E_BASE64_INPUT with its log line.
int decodeMessageText(std::string_view text, std::vector<uint8_t>& decoded);

}  // namespace epayment
