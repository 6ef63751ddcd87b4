/*
 * Builds the signed reply to a payment message in one pass, in a fixed order. First come the tag,
 * version, encryption flag, payments header, two timestamps and server serial. Next comes the
 * inner part: the signed block, encrypted with the shared-key algorithm and, for an encrypted
 * message, wrapped again for the message's encryption certificate. Last come a second signature
 * and the authentication certificate. Variable-length fields are length-prefixed blocks. Any
 * failing step returns its code at once, leaving whatever was appended so far in `reply`.
 */
#include "epayment/reply.h"

#include <algorithm>
#include <string_view>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/deployment.h"
#include "epayment/payment_crypto.h"
#include "epayment/return_codes.h"
#include "epayment/timestamp.h"

namespace epayment {

namespace {

// Writes the value least significant byte first, so 0x00000105 becomes 05 01 00 00.
void put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Every block is a four-byte length followed by exactly that many bytes, so a reader can skip a
// block without knowing its content.
void putBlock(Bytes& out, const Bytes& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Text blocks carry no terminator: "RSA_SIGN" is written as 08 00 00 00 followed by its eight
// characters.
void putBlock(Bytes& out, std::string_view text) { putBlock(out, Bytes(text.begin(), text.end())); }

}  // namespace

int buildReply(const EPaymentMessage& message, CardKeys& keys, std::chrono::system_clock::time_point now,
               Bytes& reply) {
    const std::string_view tag = QORDA_EPAYMENT_REPLY_TAG;
    // The tag field is always kReplyTagSize bytes of zeros with at most 19 tag characters copied
    // over it. The last byte therefore stays zero, and a longer tag is cut.
    reply.assign(kReplyTagSize, 0);
    std::copy_n(tag.begin(), std::min(tag.size(), kReplyTagSize - 1), reply.begin());
    reply.insert(reply.end(), message.version.begin(), message.version.end());
    reply.push_back(message.encrypted() ? 1 : 0);
    reply.insert(reply.end(), message.paymentsHeader.begin(), message.paymentsHeader.end());
    FileTime replyTime = 0;
    // Both stamps derive from the same converted time, so the second one is exactly
    // `validityDuration` FileTime units after the first. A clock value that cannot be converted
    // ends the reply with TOLV_E_INTERNAL.
    if (!fileTimeFromClock(now, replyTime)) return TOLV_E_INTERNAL;
    std::string stamp;
    if (const int code = formatTimestamp(replyTime, stamp)) return code;
    reply.insert(reply.end(), stamp.begin(), stamp.end());
    if (const int code = formatTimestamp(replyTime + message.validityDuration, stamp)) return code;
    reply.insert(reply.end(), stamp.begin(), stamp.end());
    putBlock(reply, keys.serverSerial);

    // The algorithm name is read once, so the name written in the inner block is the one
    // encryptInner actually used.
    const std::string innerAlgorithm = sharedKeyAlgorithm();
    logTrace(formatText("The \"%s\" algorithm is used for the inner encryption", innerAlgorithm.c_str()));
    if (const int code = digestPaymentImages(message, keys)) return code;
    Bytes signedBlock;
    if (const int code = buildSignedBlock(message, keys, signedBlock)) return code;
    Bytes encryptedBlock;
    if (!encryptInner(signedBlock, innerAlgorithm, encryptedBlock)) return TOLV_E_INNER_ENCRYPTION;
    Bytes inner;
    putBlock(inner, innerAlgorithm);
    putBlock(inner, encryptedBlock);
    // For an encrypted message, the plain inner part is replaced by four blocks: session key, key
    // algorithm, block algorithm and encrypted data. The names written match the ones passed to
    // encryptForRecipient.
    if (message.encrypted()) {
        const Bytes recipient(message.encryptionCertificate.begin(), message.encryptionCertificate.end());
        RecipientEncryption encrypted;
        if (const int code = encryptForRecipient(inner, recipient, "RSA_OAEP", "AES 128", encrypted)) return code;
        inner.clear();
        putBlock(inner, encrypted.sessionKey);
        putBlock(inner, "RSA_OAEP");
        putBlock(inner, "AES 128");
        putBlock(inner, encrypted.block);
    }
    reply.insert(reply.end(), inner.begin(), inner.end());

    Bytes secondSignature;
    // The second signature covers every byte appended so far, including the inner part. The
    // signature's name, the signature and the authentication certificate come after it and are
    // therefore not signed.
    if (const int code = signSecond(keys, reply, secondSignature)) return code;
    putBlock(reply, "RSA_SIGN");
    putBlock(reply, secondSignature);
    putBlock(reply, keys.authenticationCertificate);
    return TOLV_OK;
}

}  // namespace epayment
