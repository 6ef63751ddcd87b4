/*
 * Turns one base64 signing request into a base64 reply. The steps run in a fixed order: decode the
 * text, parse the message against the signing clock, verify the server, check the card, decrypt
 * and parse the payments when the message is encrypted, then show the payment dialog, whose
 * agreement builds the reply. runRequest stops at the first nonzero code. signEPayment wraps it:
 * it turns an allocation failure into a code, zeroes the reply on any failure and encodes only a
 * successful reply. The clock is a replaceable function that both parsing and reply building read
 * through now().
 */
#include "epayment/signing_flow.h"

#include <algorithm>

#include "epayment/base64.h"
#include "epayment/card_check.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/external_times.h"
#include "epayment/message.h"
#include "epayment/payment_crypto.h"
#include "epayment/pki.h"
#include "epayment/reply.h"
#include "epayment/return_codes.h"
#include "epayment/server_verification.h"

namespace epayment {

namespace {

// Empty until setSigningClock stores a function, so now() falls back to the system clock.
std::function<std::chrono::system_clock::time_point()>& signingClock() {
    static std::function<std::chrono::system_clock::time_point()> clock;
    return clock;
}

std::chrono::system_clock::time_point now() {
    return signingClock() ? signingClock()() : std::chrono::system_clock::now();
}

// Each step needs the one before it, for example the authentication context that checkCard puts
// into keys is what decryptPayments and the dialog use.
int runRequest(std::string_view messageText, SigningDialogs& dialogs, Bytes& reply) {
    std::vector<uint8_t> decoded;
    if (const int code = decodeMessageText(messageText, decoded)) return code;
    logTrace("--> Epayment processing started");
    // A local, so it lives until runRequest returns, through verification, the card check and
    // reply building.
    const ChainStoreSnapshot stores;
    EPaymentMessage message;
    if (const int code = parseMessage(decoded, now(), message)) return code;
    ServerVerification server;
    if (const int code = verifyServer(message, server)) return code;
    CardKeys keys;
    // Copied into keys because buildReply takes keys, not the verification result.
    keys.serverSerial = server.serverSerial;
    keys.ocspConfirmed = server.ocspConfirmed;
    if (const int code = checkCard(message, dialogs, keys)) return code;
    Bytes plainPayments;
    // For an unencrypted message, message.payments is used as parseMessage left it.
    if (message.encrypted()) {
        if (const int code = decryptPayments(message, *keys.authenticationContext, plainPayments)) return code;
        std::size_t consumed = 0;
        if (const int code = parsePayments(plainPayments, message.paymentsHeader, message.payments, consumed))
            return code;
    }
    // Set after decryption so that it counts the decrypted payments.
    keys.paymentCount = message.payments.size();

    PaymentDialogInput input;
    input.authenticationContext = keys.authenticationContext.get();
    input.payments = &message.payments;
    input.serverCertificate.assign(message.serverCertificate.begin(), message.serverCertificate.end());
    // Stays TOLV_E_INTERNAL unless build runs, and it is read only when the dialog ends as
    // DIALOG_AGREED.
    int replyCode = TOLV_E_INTERNAL;
    // Calls now() again, so the reply carries the moment of agreement rather than the parse time.
    const auto build = [&](Bytes& built) { return buildReply(message, keys, now(), built); };
    uint32_t ended = 0;
    {
        // The lock is held only while the dialog is open and is released before the result is
        // mapped.
        std::lock_guard lock(paymentDialogLock());
        ended = dialogs.showPayments(input, build, reply, replyCode);
    }
    logTrace("Return from DialogBoxParam(PaymentDlgProc)");
    // Cancelled and timed out both become TOLV_E_CANCELLED. NTE_FAIL and any other platform error
    // become TOLV_E_INTERNAL.
    switch (ended) {
    case DIALOG_AGREED: return replyCode;
    case DIALOG_CANCELLED:
    case DIALOG_TIMED_OUT: logError("PIN presentation cancelled by operator or timed out"); return TOLV_E_CANCELLED;
    case DIALOG_CARD_REMOVED: logError("Card prematurely removed"); return TOLV_E_CARD_REMOVED;
    default: return TOLV_E_INTERNAL;
    }
}

}  // namespace

namespace {
// Each thread has its own pointer, and the record is never owned or freed here.
thread_local ExternalTimes* collectedTimes = nullptr;
}

void collectExternalTimes(ExternalTimes* record) { collectedTimes = record; }
ExternalTimes* externalTimes() { return collectedTimes; }

void setSigningClock(std::function<std::chrono::system_clock::time_point()> clock) {
    signingClock() = std::move(clock);
}

int signEPayment(std::string_view messageText, SigningDialogs& dialogs, std::string& replyText) {
    Bytes reply;
    int code = TOLV_E_INTERNAL;
    try {
        // reply is declared outside the try, so bytes written before a throw are still zeroed
        // below.
        code = runRequest(messageText, dialogs, reply);
    } catch (const std::bad_alloc&) {
        code = logOutOfMemory();
    }
    // A base64 input error returns without the failure trace, since processing never started.
    if (code == TOLV_E_BASE64_INPUT) return code;
    if (code != TOLV_OK) {
        logTrace(
            formatText("<-- Epayment processing failed (%s code %ld)", returnCodeName(code), static_cast<long>(code)));
        // Clears the reply bytes before the buffer is released at return.
        std::fill(reply.begin(), reply.end(), 0);
        return code;
    }
    logTrace("<-- Epayment processing completed");
    auto text = encodeBase64(reply);
    // An empty encoding counts as a failure too, and replyText stays untouched.
    if (!text || text->empty()) {
        logError("Failed to encode the epayment response using sec_b64_encode_buff");
        return TOLV_E_INTERNAL;
    }
    replyText = std::move(*text);
    return TOLV_OK;
}

}  // namespace epayment
