// The connection state behind the opaque ZepContext handle.
#pragma once

#include "zephost32.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace zephost {

inline constexpr size_t kBufferSize = 65535;  // request and response buffers
inline constexpr size_t kHeaderSize = 4;      // BCD length header
inline constexpr size_t kPieceSize = 30000;   // most bytes moved by one send or receive

}  // namespace zephost

struct ZepContext {
    int socket = -1;
    sockaddr_in address{};
    char* configPath = nullptr;  // owned copies; configPath may stay null
    char* host = nullptr;
    uint16_t port = 0;
    int32_t connectTimeout = 0;   // seconds
    int32_t exchangeTimeout = 0;  // seconds, for one whole exchange
    int32_t retries = 0;
    uint32_t sequence = 0;
    unsigned char* request = nullptr;   // header and body of the request
    unsigned char* response = nullptr;  // response body; same memory as request when retries is 0
    size_t requestLength = 0;           // header included
    size_t responseLength = 0;
    size_t cursor = 0;
    ZepAuthLengthCallback lengthCallback = nullptr;
    ZepAuthCodeCallback codeCallback = nullptr;
};

namespace zephost {

// The context that ZepConnect opens and the functions without _r use.
ZepContext*& processContext();

}  // namespace zephost
