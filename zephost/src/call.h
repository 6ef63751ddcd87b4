// The engine behind every operation: build the request, let the application authenticate
// it, exchange it (reconnecting and resending within the retry budget) and decode the
// outputs that the host's status allows.
#pragma once

#include "context.h"

#include <cstdint>
#include <initializer_list>

namespace zephost {

enum class InputKind : uint8_t { Text, Blob, Number, Fixed };

struct Input {
    InputKind kind;
    const void* pointer;  // text, blob or fixed bytes; null: absent
    int32_t value;        // number, or the length of fixed bytes
};

inline Input textIn(const char* t) { return {InputKind::Text, t, 0}; }
inline Input blobIn(const ZepBlob* b) { return {InputKind::Blob, b, 0}; }
inline Input numberIn(int32_t v) { return {InputKind::Number, nullptr, v}; }
inline Input fixedIn(const unsigned char* p, int32_t n) { return {InputKind::Fixed, p, n}; }

enum class OutputKind : uint8_t { Blob, ReusedBlob, Text, AllocatedText, Bytes, Number, TextPair, CertRecord };

struct Output {
    OutputKind kind;
    void* place;    // null: not wanted
    uint16_t size;  // text and bytes of size N
};

inline Output blobOut(ZepBlob* b) { return {OutputKind::Blob, b, 0}; }
inline Output reusedBlobOut(ZepBlob* b) { return {OutputKind::ReusedBlob, b, 0}; }
inline Output textOut(char* t, uint16_t n) { return {OutputKind::Text, t, n}; }
inline Output allocatedTextOut(char** t) { return {OutputKind::AllocatedText, t, 0}; }
inline Output bytesOut(unsigned char* b, uint16_t n) { return {OutputKind::Bytes, b, n}; }
inline Output numberOut(uint16_t* v) { return {OutputKind::Number, v, 0}; }
inline Output textPairOut(ZepTextPair* p) { return {OutputKind::TextPair, p, 0}; }
inline Output certRecordOut(ZepCertRecord* r) { return {OutputKind::CertRecord, r, 0}; }

// Which statuses carry outputs.
enum class OutputRule : uint8_t {
    OnSuccess,            // status 0 only
    TextPairAlsoOn11,     // 0: all outputs; 11: only the last one (a text pair)
    CertificateStatuses,  // 0, 5, 11, 16, 17
    SuccessOr11,          // 0 and 11
};

int32_t callHost(ZepContext* context, uint8_t code, std::initializer_list<Input> inputs,
                 std::initializer_list<Output> outputs, OutputRule rule = OutputRule::OnSuccess);

// Result of an exchange as the Zep functions report it (closed, time-out and protocol
// errors have codes of their own).
int32_t zepResultOfTransport(int32_t transportResult);

// 0x80000000 plus the low 16 bits: a failed connection or reconnection.
int32_t transportFailure(int32_t transportResult);

}  // namespace zephost
