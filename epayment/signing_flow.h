// One signing request, from the page's base64 message to the base64 reply.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "epayment/signing_dialogs.h"

namespace epayment {

// TOLV_OK with the reply text, or a return code; `replyText` is only written on success.
// Everything the request creates is released before the call returns.
int signEPayment(std::string_view messageText, SigningDialogs& dialogs, std::string& replyText);

// The clock of signing requests (default: the system clock); tests move it.
void setSigningClock(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace epayment
