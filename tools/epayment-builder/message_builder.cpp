/*
 * Assembles e-payment messages byte by byte from a MessageFields description. Small helpers append
 * raw bytes, text, and length-prefixed blocks whose 32-bit length is written least significant
 * byte first. sampleMessage and sampleEncryptedMessage fill the fields with fixed test content and
 * a validity window around a given time. buildMessage writes every field in a fixed order and can
 * report in a MessageLayout where the length-prefixed parts start; the signing code uses those
 * offsets to find the trailer and the signature. buildPaymentsBlock produces the plain payments
 * section, and buildMessageText returns the message as base64 text.
 */
#include "message_builder.h"

#include "epayment/base64.h"
#include "epayment/timestamp.h"

#include <algorithm>

namespace epayment::builder {

namespace {

void appendBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendLength(Bytes& out, uint32_t length) {
    // Writes four bytes, least significant first: 300 (0x0000012C) becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));
}

// A block is its 4-byte length followed by its bytes, so an empty input still adds 00 00 00 00.
void appendBlock(Bytes& out, const Bytes& bytes) {
    appendLength(out, static_cast<uint32_t>(bytes.size()));
    appendBytes(out, bytes);
}

// Stand-in DER bytes: a SEQUENCE header and a recognisable filling.
Bytes standInCertificate(uint8_t filling, std::size_t size) {
    // The vector is never shorter than four bytes, so the four header writes below stay in range.
    Bytes der(std::max<std::size_t>(size, 4), filling);
    der[0] = 0x30;
    der[1] = 0x82;
    // Bytes 2 and 3 hold size - 4, high byte first: a size of 300 gives 01 28, the 296 bytes after
    // the header.
    der[2] = static_cast<uint8_t>((size - 4) >> 8);
    der[3] = static_cast<uint8_t>(size - 4);
    return der;
}

}  // namespace

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Payment samplePayment(std::size_t index) {
    Payment payment;
    // Counts from one, so index 0 gets "record 1" and the matching reference and URL suffix.
    const std::string number = std::to_string(index + 1);
    payment.recordData = bytesOf("record " + number);
    payment.reference = bytesOf("REF-2024-" + number);
    // A stand-in picture: JPEG start and end markers around a few bytes.
    payment.image = {0xFF, 0xD8, 0xFF, 0xE0, static_cast<uint8_t>(index), 0x00, 0x10, 0xFF, 0xD9};
    payment.detailUrl = "https://bank.example/payments/" + number;
    return payment;
}

std::string timestampAt(std::chrono::system_clock::time_point when) {
    FileTime time = 0;
    std::string text;
    // If either the conversion or the formatting fails, kTimestampLength zero characters are
    // returned, so the message keeps its fixed width.
    if (!fileTimeFromClock(when, time) || formatTimestamp(time, text) != 0) return std::string(kTimestampLength, '0');
    return text;
}

MessageFields sampleMessage(std::size_t paymentCount, std::chrono::system_clock::time_point now) {
    MessageFields fields;
    fields.notBefore = timestampAt(now - std::chrono::hours(1));
    fields.notAfter = timestampAt(now + std::chrono::hours(1));
    fields.serverCertificate = standInCertificate(0x11, 300);
    fields.encryptionCertificate = standInCertificate(0x22, 280);
    fields.caList = {standInCertificate(0x33, 200)};
    // The header bytes count up from 0xA0, so each position is distinguishable in a dump.
    for (std::size_t i = 0; i < fields.paymentsHeader.size(); ++i)
        fields.paymentsHeader[i] = static_cast<uint8_t>(0xA0 + i);
    for (std::size_t i = 0; i < paymentCount; ++i) fields.payments.push_back(samplePayment(i));
    fields.trailer = bytesOf("trailer");
    fields.serverSignature = Bytes(128, 0x7E);
    return fields;
}

MessageFields sampleEncryptedMessage(std::chrono::system_clock::time_point now) {
    // Starts from a plain message with no payments. Because encryptedPayments is set below,
    // buildMessage writes the four encrypted blocks in place of the plain payments block.
    MessageFields fields = sampleMessage(0, now);
    fields.encryptionFlag = kEncryptedFlag;
    EncryptedPayments encrypted;
    encrypted.sessionKey = Bytes(128, 0x4B);
    // A 16-byte IV field followed by 48 bytes of ciphertext, the shape encryptPayments produces
    // for "AES 128".
    encrypted.block = Bytes(16 + 48, 0xC3);
    fields.encryptedPayments = encrypted;
    return fields;
}

Bytes buildPaymentsBlock(const PaymentsHeader& header, const std::vector<Payment>& payments) {
    // The block is the header, then for each payment three length-prefixed blocks and the URL with
    // a zero byte, then kTerminatorSize zero bytes. With no payments, only the header and the
    // terminator are written.
    Bytes block(header.begin(), header.end());
    for (const auto& payment : payments) {
        appendBlock(block, payment.recordData);
        appendBlock(block, payment.reference);
        appendBlock(block, payment.image);
        appendText(block, payment.detailUrl);
        block.push_back(0);
    }
    block.insert(block.end(), kTerminatorSize, 0);
    return block;
}

Bytes buildMessage(const MessageFields& fields, MessageLayout* layout) {
    MessageLayout where;
    Bytes message;
    // The append order defines the wire layout. The tags, flag, version, timestamps and digest
    // have no length prefix, so changing their sizes moves every later offset.
    appendBytes(message, fields.messageTag);
    appendBytes(message, fields.controlTag);
    message.push_back(fields.encryptionFlag);
    appendBytes(message, fields.version);
    appendText(message, fields.notBefore);
    appendText(message, fields.notAfter);
    where.pkiUserId = message.size();
    appendBlock(message, fields.pkiUserId);
    where.serverCertificate = message.size();
    appendBlock(message, fields.serverCertificate);
    where.encryptionCertificate = message.size();
    appendBlock(message, fields.encryptionCertificate);
    appendBytes(message, fields.reservedDigest);
    where.caCount = message.size();
    // An explicit caCount replaces the written count but not the entries written, so a test can
    // make the count disagree with the list.
    appendLength(message, fields.caCount.value_or(static_cast<uint32_t>(fields.caList.size())));
    for (const auto& entry : fields.caList) appendBlock(message, entry);
    where.paymentsSection = message.size();
    // The encrypted form wins whenever it is present, whatever encryptionFlag holds.
    if (fields.encryptedPayments) {
        const auto& encrypted = *fields.encryptedPayments;
        appendBlock(message, encrypted.sessionKey);
        appendBlock(message, bytesOf(encrypted.keyAlgorithm));
        appendBlock(message, bytesOf(encrypted.dataAlgorithm));
        appendBlock(message, encrypted.block);
    } else {
        appendBytes(message, buildPaymentsBlock(fields.paymentsHeader, fields.payments));
    }
    where.trailer = message.size();
    appendBlock(message, fields.trailer);
    where.serverSignature = message.size();
    appendBlock(message, fields.serverSignature);
    // Each recorded offset points at a length field, so that part's content starts 4 bytes later.
    if (layout) *layout = where;
    return message;
}

std::string buildMessageText(const MessageFields& fields) {
    // If base64 encoding fails, the result is an empty string.
    return encodeBase64(buildMessage(fields)).value_or(std::string());
}

}  // namespace epayment::builder
