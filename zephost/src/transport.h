// The socket side of a context: connecting, one request/response exchange, closing.
// Results are the transport results of the AP_ZEP_ functions.
#pragma once

#include "context.h"

#include <cstdint>

namespace zephost {

inline constexpr int32_t kClosed = ZEP_AP_CLOSED;
inline constexpr int32_t kTimeout = ZEP_AP_TIMEOUT;
inline constexpr int32_t kConfigMissing = ZEP_AP_CONFIG;
inline constexpr int32_t kProtocol = ZEP_AP_PROTOCOL;

// Reads the configuration file, resolves the host, then connects within the retry budget.
int32_t connectContext(ZepContext& context);

// Opens a new TCP connection to the context's address within the connect time-out.
int32_t reconnectContext(ZepContext& context);

// Sends the request held in the context and receives the response body, all within the
// exchange time-out.
int32_t exchange(ZepContext& context);

void closeContextSocket(ZepContext& context);

// Packed BCD length headers, eight digits, most significant first.
void writeBcdLength(unsigned char header[4], uint32_t length);
// False when a nibble is not a decimal digit or the value does not fit 16 bits.
bool readBcdLength(const unsigned char header[4], uint16_t& length);

}  // namespace zephost
