/*
 * Decodes an e-payment message and checks it field by field. Reader is a cursor over the decoded
 * bytes that checks every read against what remains. parseMessageInto reads, in order: the two
 * tags and the version, the validity window against the clock, the identity and certificate
 * blocks, and the CA list. It then reads either the four encrypted blocks or the plain payments,
 * and finally the trailer and server signature, which must end exactly at the message end.
 * parseMessage and parsePayments catch std::bad_alloc and clear their outputs on failure. The
 * views stored in the result point into the caller's buffer.
 */
#include "message.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base64.h"
#include "control_log.h"
#include "error_pages.h"
#include "return_codes.h"

namespace epayment {

namespace {

// Windows' ERROR_INVALID_PARAMETER, for a clock that cannot be converted.
constexpr unsigned long kInvalidParameter = 87;
constexpr std::size_t kTagSize = 16;

// Reads fields one after another, checking before every read that the bytes are there.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}

    std::size_t offset() const { return offset_; }
    // Written as a subtraction so a huge count cannot overflow. offset_ only advances through take
    // after this check, so it never exceeds the size.
    bool has(std::size_t count) const { return count <= bytes_.size() - offset_; }
    ByteView rest() const { return bytes_.subspan(offset_); }

    // The next `count` bytes; false, and nothing taken, when they are not all there.
    bool take(std::size_t count, ByteView& out) {
        if (!has(count)) return false;
        out = bytes_.subspan(offset_, count);
        offset_ += count;
        return true;
    }

    bool readLength(uint32_t& out) {
        ByteView field;
        if (!take(4, field)) return false;
        // Least significant byte first: bytes 0x10 0x00 0x00 0x00 give 16, and 0x00 0x01 0x00 0x00
        // give 256.
        out = uint32_t{field[0]} | uint32_t{field[1]} << 8 | uint32_t{field[2]} << 16 | uint32_t{field[3]} << 24;
        return true;
    }

    bool readBlock(ByteView& out) {
        uint32_t length = 0;
        // When the length is read but its bytes are missing, the 4 length bytes stay consumed;
        // callers stop parsing on false anyway.
        return readLength(length) && take(length, out);
    }

private:
    ByteView bytes_;
    std::size_t offset_ = 0;
};

bool equalBytes(ByteView bytes, const void* expected, std::size_t size) {
    return bytes.size() == size && std::memcmp(bytes.data(), expected, size) == 0;
}

bool allZero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

int fail(const char* text, int code) {
    logError(text);
    return code;
}

int truncated() { return fail("Truncated epayment message", TOLV_E_TRUNCATED); }

// Three blocks, each copied into owned vectors, then a NUL-terminated address. If no NUL appears
// in the remaining bytes, the message counts as corrupted, not truncated.
int readPaymentRecord(Reader& reader, PaymentRecord& record) {
    ByteView recordData, reference, image;
    if (!reader.readBlock(recordData) || !reader.readBlock(reference) || !reader.readBlock(image)) return truncated();
    record.recordData.assign(recordData.begin(), recordData.end());
    record.reference.assign(reference.begin(), reference.end());
    record.image.assign(image.begin(), image.end());

    const ByteView rest = reader.rest();
    const auto terminator = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (terminator == rest.end()) return fail("Corrupted epayment message", TOLV_E_CORRUPTED);
    ByteView url;
    // This take cannot fail because the terminator lies within the remaining bytes. The count
    // includes the NUL, which is then dropped: remaining bytes "ab\0..." give a take of 3 and a
    // detailUrl of "ab".
    reader.take(static_cast<std::size_t>(terminator - rest.begin()) + 1, url);
    record.detailUrl.assign(reinterpret_cast<const char*>(url.data()), url.size() - 1);
    return TOLV_OK;
}

int parsePaymentsFrom(Reader& reader, PaymentsHeader& header, std::vector<PaymentRecord>& records) {
    ByteView headerBytes;
    if (!reader.take(kPaymentsHeaderSize, headerBytes)) return truncated();
    std::copy(headerBytes.begin(), headerBytes.end(), header.begin());
    // Earlier content is discarded. On failure the list may hold the records read so far;
    // parsePayments clears it.
    records.clear();
    for (;;) {
        PaymentRecord record;
        if (const int code = readPaymentRecord(reader, record); code != TOLV_OK) return code;
        records.push_back(std::move(record));
        if (!reader.has(kTerminatorSize)) return truncated();
        // After each record, the next 20 bytes are inspected. All zero ends the list and is
        // consumed; anything else starts another record.
        if (allZero(reader.rest().first(kTerminatorSize))) {
            ByteView terminator;
            reader.take(kTerminatorSize, terminator);
            return TOLV_OK;
        }
        // The limit is tested only after the terminator test, so exactly 30 records followed by a
        // terminator pass. If a 31st record would follow, parsing stops before reading it.
        if (records.size() == kMaxPayments) {
            logError(formatText("More than %d payments in the input message", static_cast<int>(kMaxPayments)));
            return TOLV_E_TOO_MANY_PAYMENTS;
        }
    }
}

int parseValidity(Reader& reader, std::chrono::system_clock::time_point now, EPaymentMessage& out, WrongTimePage page) {
    FileTime current = 0;
    // The clock is converted first, so a conversion failure is reported before any timestamp is
    // read.
    if (!fileTimeFromClock(now, current)) {
        logFailedCall("SystemTimeToFileTime(GetSystemTime)", kInvalidParameter);
        return TOLV_E_INTERNAL;
    }
    ByteView notBefore, notAfter;
    if (!reader.take(kTimestampLength, notBefore) || !reader.take(kTimestampLength, notAfter)) return truncated();
    const auto asText = [](ByteView bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    if (const int code = parseTimestamp(asText(notBefore), out.notBefore); code != TOLV_OK) return code;
    if (const int code = parseTimestamp(asText(notAfter), out.notAfter); code != TOLV_OK) return code;
    // The window is checked before most of the message is read, so a wrong clock fails early.
    // validityDuration is set only for a message inside the window.
    if (!withinValidity(out.notBefore, out.notAfter, current)) {
        logError("Current time is outside the epayment timestamps");
        if (page == WrongTimePage::Show) showErrorPage(kWrongTimePage, now);
        return TOLV_E_WRONG_TIME;
    }
    out.validityDuration = out.notAfter - out.notBefore;
    return TOLV_OK;
}

int parseMessageInto(ByteView decoded, std::chrono::system_clock::time_point now, EPaymentMessage& out,
                     WrongTimePage page) {
    Reader reader(decoded);
    // The whole input is recorded before parsing, even when a later step fails; parseMessage then
    // resets `out`.
    out.message = decoded;

    ByteView tag;
    if (!reader.take(kTagSize, tag)) return truncated();
    if (!equalBytes(tag, kMessageTag.data(), kMessageTag.size()))
        return fail("Invalid epayment tag", TOLV_E_EPAYMENT_TAG);
    if (!reader.take(kTagSize, tag)) return truncated();
    if (!equalBytes(tag, kControlTag.data(), kControlTag.size())) return fail("Invalid Tolv tag", TOLV_E_TOLV_TAG);

    ByteView flag;
    if (!reader.take(1, flag)) return truncated();
    // Stored as received; only the value 1 selects the encrypted branch below.
    out.encryptionFlag = flag[0];
    if (!reader.take(kMessageVersion.size(), out.version)) return truncated();
    if (!equalBytes(out.version, kMessageVersion.data(), kMessageVersion.size()))
        return fail("Illegal epayment version number", TOLV_E_VERSION);

    if (const int code = parseValidity(reader, now, out, page); code != TOLV_OK) return code;

    // The reads short-circuit, so the first missing field gives the truncated code.
    if (!reader.readBlock(out.pkiUserId) || !reader.readBlock(out.serverCertificate) ||
        !reader.readBlock(out.encryptionCertificate) || !reader.take(kReservedDigestSize, out.reservedDigest) ||
        !reader.readLength(out.caCount))
        return truncated();
    // At least one entry, also for a count of 0. Each entry takes at least its 4-byte length, so
    // the list can never grow beyond what the message holds, whatever count it announces.
    do {
        ByteView entry;
        if (!reader.readBlock(entry)) return truncated();
        out.caEntries.push_back(entry);
    } while (out.caEntries.size() < out.caCount);

    // In the encrypted form the payments stay empty; the caller fills them after decryption.
    if (out.encrypted()) {
        if (!reader.readBlock(out.encryptedSessionKey) || !reader.readBlock(out.keyAlgorithm) ||
            !reader.readBlock(out.dataAlgorithm) || !reader.readBlock(out.encryptedPayments))
            return truncated();
    } else {
        if (const int code = parsePaymentsFrom(reader, out.paymentsHeader, out.payments); code != TOLV_OK) return code;
    }

    // The trailer and the signature are only measured here; the total must be the message length.
    out.trailerOffset = reader.offset();
    uint32_t trailerLength = 0;
    if (!reader.readLength(trailerLength)) return truncated();
    // Computed in 64 bits so an offset plus a 32-bit length from the message cannot wrap. The +4
    // makes sure the signature's length field is there.
    const uint64_t signatureOffset = uint64_t{reader.offset()} + trailerLength;
    if (signatureOffset + 4 > decoded.size()) return truncated();
    Reader signatureReader(decoded.subspan(static_cast<std::size_t>(signatureOffset)));
    uint32_t signatureLength = 0;
    // This read cannot fail: the check above guarantees 4 bytes at signatureOffset.
    signatureReader.readLength(signatureLength);
    // Equality rejects both a short message and trailing bytes. With 1000 decoded bytes and
    // signatureOffset 900, only a signatureLength of 96 passes.
    if (signatureOffset + 4 + signatureLength != decoded.size())
        return fail("Parsed length is lesser then the announced epayment length", TOLV_E_LENGTH_MISMATCH);
    // Both subspans stay in range, because the check above bounds them by the message size.
    out.trailer = decoded.subspan(reader.offset(), trailerLength);
    out.serverSignature = decoded.subspan(static_cast<std::size_t>(signatureOffset) + 4, signatureLength);
    return TOLV_OK;
}

}  // namespace

std::span<const ByteView> EPaymentMessage::authorisedCAs() const {
    // With caCount 0 the loop still reads one entry, but this returns an empty span. With caCount
    // 3 and three entries read, all three are returned.
    return std::span<const ByteView>(caEntries).first(std::min<std::size_t>(caCount, caEntries.size()));
}

int parseMessage(ByteView decoded, std::chrono::system_clock::time_point now, EPaymentMessage& out,
                 WrongTimePage page) {
    // Cleared before and after a failure, so no view from a half-parsed message survives.
    out = EPaymentMessage{};
    int code = TOLV_E_INTERNAL;
    try {
        code = parseMessageInto(decoded, now, out, page);
    } catch (const std::bad_alloc&) {
        code = logOutOfMemory();
    }
    if (code != TOLV_OK) out = EPaymentMessage{};
    return code;
}

int parsePayments(ByteView block, PaymentsHeader& header, std::vector<PaymentRecord>& records, std::size_t& consumed) {
    Reader reader(block);
    int code = TOLV_E_INTERNAL;
    try {
        code = parsePaymentsFrom(reader, header, records);
    } catch (const std::bad_alloc&) {
        code = logOutOfMemory();
    }
    if (code != TOLV_OK) {
        records.clear();
        return code;
    }
    // consumed is written only on success; on failure it keeps the caller's value.
    consumed = reader.offset();
    return TOLV_OK;
}

bool withinValidity(FileTime notBefore, FileTime notAfter, FileTime now) {
    // Trace: with notBefore at T, a clock at T minus 300 seconds passes and T minus 301 seconds
    // fails. notAfter itself is still inside the window.
    return notBefore - kStartAllowance <= now && now <= notAfter;
}

int decodeMessageText(std::string_view text, std::vector<uint8_t>& decoded) {
    try {
        // decodeBase64 signals bad input with an empty optional; allocation failure is caught
        // below and logged as out of memory.
        auto bytes = decodeBase64(text);
        if (!bytes) {
            logError("The input epayment could not be decoded using sec_b64_decode_buff");
            return TOLV_E_BASE64_INPUT;
        }
        decoded = std::move(*bytes);
        return TOLV_OK;
    } catch (const std::bad_alloc&) {
        return logOutOfMemory();
    }
}

}  // namespace epayment
