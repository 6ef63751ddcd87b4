// libFuzzer target: arbitrary input as the base64 argument of a signing request, and the same
// bytes as an already decoded message and as a decrypted payments block.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "epayment/base64.h"
#include "epayment/control_log.h"
#include "epayment/message.h"

namespace {

// The seeds are valid on 2024-03-05 (see tests/fuzz/seeds/fuzz_epayment_message/).
const std::chrono::system_clock::time_point kNow = std::chrono::sys_days{std::chrono::year{2024} / std::chrono::March /
                                                                         5} +
                                                   std::chrono::hours{12};

void parse(epayment::ByteView bytes) {
    epayment::EPaymentMessage message;
    // No page: a message outside its window must not start a browser while fuzzing.
    epayment::parseMessage(bytes, kNow, message, epayment::WrongTimePage::Skip);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing is written to a log file while fuzzing.
    epayment::setLogSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const epayment::ByteView raw(data, size);
    if (auto decoded = epayment::decodeBase64(std::string_view(reinterpret_cast<const char*>(data), size))) {
        parse(epayment::ByteView(decoded->data(), decoded->size()));
        if (auto text = epayment::encodeBase64(*decoded))
            if (epayment::decodeBase64(*text) != decoded) __builtin_trap();
    }
    parse(raw);
    epayment::PaymentsHeader header;
    std::vector<epayment::PaymentRecord> records;
    std::size_t consumed = 0;
    epayment::parsePayments(raw, header, records, consumed);
    return 0;
}
