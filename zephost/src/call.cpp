/*
 * Runs one host operation from start to end. It builds the request in the context's buffer
 * (sequence number, authentication field, inputs, output flags), exchanges it with retries through
 * reconnects, reads the status, and decodes the outputs only when the operation's rule says that
 * status carries them. Each Zep operation goes through callHost. The context carries the request
 * and response buffers, the sequence counter, the callbacks, the retry count and the read cursor
 * from one step to the next.
 */
#include "call.h"

#include "message.h"
#include "output_decoding.h"
#include "transport.h"

#include <cstdio>
#include <cstring>

namespace zephost {
namespace {

constexpr uint32_t kMaxCodeLength = 64;

// Used when no length callback is set, so the authentication code is empty.
void defaultLength(uint32_t* length) { *length = 0; }

// Builds the request into the context's buffer; the authentication field is filled last.
int32_t buildRequest(ZepContext& context, uint8_t code, std::initializer_list<Input> inputs,
                     std::initializer_list<Output> outputs) {
    RequestWriter writer(context.request);

    char sequence[16];
    // The counter grows before every build, so 7 becomes "0000000008". A resend in
    // exchangeWithRetries reuses the built request and keeps its number.
    std::snprintf(sequence, sizeof sequence, "%010lu", static_cast<unsigned long>(++context.sequence));
    writer.text(sequence);

    uint32_t codeLength = 0;
    (context.lengthCallback ? context.lengthCallback : defaultLength)(&codeLength);
    if (codeLength > kMaxCodeLength) return ZEP_E_BUILD;
    // Room for a two-byte length plus the code. It is filled last because the code is computed
    // over the bytes that follow it.
    const size_t authField = writer.reserve(codeLength + 2);

    // The code covers everything from here on, but not the sequence or the authentication field.
    const size_t signedPart = writer.size();
    writer.u16(1);
    writer.byte(code);
    for (const Input& in : inputs) {
        switch (in.kind) {
        case InputKind::Text: writer.text(static_cast<const char*>(in.pointer)); break;
        case InputKind::Blob: writer.blob(static_cast<const ZepBlob*>(in.pointer)); break;
        case InputKind::Number: writer.number(in.value); break;
        case InputKind::Fixed: writer.fixed(static_cast<const unsigned char*>(in.pointer), size_t(in.value)); break;
        }
    }
    writer.u16(uint32_t(outputs.size()));
    // One flag per output: 0 when the caller gave a place for it, 1 when the pointer is null,
    // which asks the host not to send it.
    for (const Output& out : outputs) writer.byte(out.place ? 0 : 1);
    if (writer.overflowed()) return ZEP_E_BUILD;

    unsigned char authCode[kMaxCodeLength] = {};
    uint32_t producedLength = 0;  // the default code is empty
    if (context.codeCallback) {
        // The callback starts with the announced length and may change it.
        producedLength = codeLength;
        if (context.codeCallback(uint32_t(writer.size() - signedPart), writer.at(signedPart), &producedLength,
                                 authCode) != 0) {
            return ZEP_E_AUTHCODE;
        }
    }
    // The field's room was fixed by the announced length; a code of another length would
    // overwrite the function code or leave stale bytes.
    if (producedLength != codeLength) return ZEP_E_AUTHCODE;
    unsigned char* field = writer.at(authField);
    // Big-endian length: 20 gives the bytes 0x00 and 0x14.
    field[0] = static_cast<unsigned char>(codeLength >> 8);
    field[1] = static_cast<unsigned char>(codeLength);
    std::memcpy(field + 2, authCode, codeLength);

    context.requestLength = writer.size();
    return 0;
}

bool mayResend(int32_t result) {
    const uint32_t f = uint32_t(result) & 0xFFFF;
    // Low bits 1035 and 1030 are ZEP_E_CLOSED and ZEP_E_TIMEOUT. ZEP_E_PROTOCOL (1036) and the
    // positive ZEP_E_AUTHCODE are never resent.
    return result < 0 && (f == 1035 || f == 1030 || (f & 0x1000) != 0 || f < 512);
}

int32_t exchangeWithRetries(ZepContext& context) {
    int32_t result = zepResultOfTransport(exchange(context));
    // A negative count is never used up, so there is no limit. A count of 0 means no retry.
    int32_t budget = context.retries;
    while (context.retries != 0 && budget != 0 && mayResend(result)) {
        if (budget > 0) --budget;
        const int32_t reconnected = reconnectContext(context);
        // A failed reconnect becomes a transport failure, and the loop tests it again.
        result = reconnected == 0 ? zepResultOfTransport(exchange(context)) : transportFailure(reconnected);
    }
    return result;
}

bool statusCarriesOutputs(OutputRule rule, int32_t status) {
    switch (rule) {
    case OutputRule::OnSuccess: return status == 0;
    case OutputRule::TextPairAlsoOn11: return status == 0 || status == 11;
    case OutputRule::CertificateStatuses:
        return status == 0 || status == 5 || status == 11 || status == 16 || status == 17;
    case OutputRule::SuccessOr11: return status == 0 || status == 11;
    }
    return false;
}

// Reads the outputs twice: first only checking that every field lies inside the body, then
// storing them, so that a malformed response changes none of the caller's outputs.
int32_t decodeOutputs(ZepContext& context, const Output* first, const Output* last) {
    const size_t start = context.cursor;
    for (int pass = 0; pass < 2; ++pass) {
        ResponseReader reader(context.response, context.responseLength);
        // Both passes start where callHost left the cursor after the status.
        reader.seek(start);
        const bool apply = pass == 1;
        for (const Output* out = first; out != last; ++out) {
            switch (decodeOutput(reader, *out, apply)) {
            case DecodeResult::Ok: break;
            case DecodeResult::Malformed: return ZEP_E_PROTOCOL;
            case DecodeResult::NoMemory: return ZEP_E_NOMEM;
            }
        }
        context.cursor = reader.position();
    }
    return 0;
}

}  // namespace

int32_t zepResultOfTransport(int32_t transportResult) {
    switch (transportResult) {
    case 0: return ZEP_OK;
    case kClosed: return ZEP_E_CLOSED;
    case kTimeout: return ZEP_E_TIMEOUT;
    case kProtocol: return ZEP_E_PROTOCOL;
    default: return transportFailure(transportResult);
    }
}

int32_t transportFailure(int32_t transportResult) {
    return int32_t(0x80000000u | (uint32_t(transportResult) & 0xFFFF));
}

int32_t callHost(ZepContext* context, uint8_t code, std::initializer_list<Input> inputs,
                 std::initializer_list<Output> outputs, OutputRule rule) {
    if (!context) return ZEP_E_NOCONTEXT;
    if (int32_t r = buildRequest(*context, code, inputs, outputs)) return r;
    if (int32_t r = exchangeWithRetries(*context)) return r;

    ResponseReader reader(context->response, context->responseLength);
    int32_t status = 0;
    // The response's first field is skipped, then the status is read.
    if (!reader.skipField() || !reader.status(status)) return ZEP_E_PROTOCOL;
    context->cursor = reader.position();
    // A status without outputs goes back at once, and the caller's outputs stay as they were.
    if (!statusCarriesOutputs(rule, status)) return status;

    const Output* first = outputs.begin();
    // Under this rule, status 11 decodes only the last output, the text pair; the blobs before it
    // are not touched.
    if (rule == OutputRule::TextPairAlsoOn11 && status == 11) first = outputs.end() - 1;
    if (int32_t r = decodeOutputs(*context, first, outputs.end())) return r;
    return status;
}

}  // namespace zephost
