// The reply to the bank: tag, version, flag, payments header, times, server serial, the inner
// part holding the first signature, and the second signature with the authentication certificate.
#pragma once

#include <chrono>

#include "epayment/card_check.h"
#include "epayment/message.h"

namespace epayment {

inline constexpr std::size_t kReplyTagSize = 20;

// 0 with the reply, or a return code (the partly built reply is left to the caller to drop).
int buildReply(const EPaymentMessage& message, CardKeys& keys, std::chrono::system_clock::time_point now, Bytes& reply);

}  // namespace epayment
