// Exported connection, housekeeping and transport functions.
#include "call.h"
#include "context.h"
#include "transport.h"
#include "winsock_errors.h"

#include <cstdlib>
#include <new>
#include <cstring>

using namespace zephost;

namespace {

// Frees everything a context owns, including one only partly built by ZepConnect_r, since unset
// pointers are still null and std::free ignores null. The response buffer is freed on its own only
// when it differs from the request buffer: with zero retries both fields hold one allocation, and
// freeing it twice would be a double free.
void releaseContext(ZepContext* context) {
    closeContextSocket(*context);
    if (context->response != context->request) std::free(context->response);
    std::free(context->request);
    std::free(context->configPath);
    std::free(context->host);
    delete context;
}

// A null input gives null, so an absent config path or host stays absent. A null result for a
// non-null input is what ZepConnect_r treats as out of memory.
char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

// A function-local static holds one context for the whole process. It is returned by reference so
// that ZepConnect and ZepDisconnect can replace it.
ZepContext*& zephost::processContext() {
    static ZepContext* context = nullptr;
    return context;
}

extern "C" {

// Stores both callbacks as given, null included, and replaces any earlier pair. It does not check
// that the two callbacks belong together.
int32_t ZepSetAuthCode_r(ZepContext* context, ZepAuthLengthCallback lengthCallback, ZepAuthCodeCallback codeCallback) {
    if (!context) return ZEP_E_NOCONTEXT;
    context->lengthCallback = lengthCallback;
    context->codeCallback = codeCallback;
    return 0;
}

int32_t ZepSetAuthCode(ZepAuthLengthCallback lengthCallback, ZepAuthCodeCallback codeCallback) {
    return ZepSetAuthCode_r(processContext(), lengthCallback, codeCallback);
}

// Every failure releases all that was allocated so far and leaves *place untouched. The caller's
// pointer is written only after connectContext succeeds.
int32_t ZepConnect_r(ZepContext** place, const char* configPath, int32_t port, const char* host, int32_t connectTimeout,
                     int32_t exchangeTimeout, int32_t retries, ZepAuthLengthCallback lengthCallback,
                     ZepAuthCodeCallback codeCallback) {
    if (!place) return ZEP_E_NOCONTEXT;
    auto* context = new (std::nothrow) ZepContext;
    if (!context) return ZEP_E_NOMEM;
    context->request = static_cast<unsigned char*>(std::malloc(kBufferSize));
    // A resend needs the request intact, so retries call for a response buffer of its own.
    context->response = retries != 0 ? static_cast<unsigned char*>(std::malloc(kBufferSize)) : context->request;
    context->configPath = copyText(configPath);
    context->host = copyText(host);
    if (!context->request || !context->response || (configPath && !context->configPath) || (host && !context->host)) {
        releaseContext(context);
        return ZEP_E_NOMEM;
    }
    // The port is cut to 16 bits; for example, 70000 becomes 4464.
    context->port = uint16_t(port);
    context->connectTimeout = connectTimeout;
    context->exchangeTimeout = exchangeTimeout;
    context->retries = retries;
    ZepSetAuthCode_r(context, lengthCallback, codeCallback);

    const int32_t result = connectContext(*context);
    // Only the low 16 bits decide failure, so a result with just high bits set, such as
    // 0x00010000, counts as connected.
    if ((result & 0xFFFF) != 0) {
        releaseContext(context);
        return result == kConfigMissing ? ZEP_E_CONFIG : transportFailure(result);
    }
    *place = context;
    return 0;
}

// The low 16 bits of timeout serve as both the connect and the exchange timeout. Zero retries
// means the response shares the request buffer, and no authentication callbacks are set.
int32_t ZepConnect(const char* configPath, const char* host, int32_t timeout) {
    const int32_t seconds = timeout & 0xFFFF;
    ZepContext* context = nullptr;
    const int32_t result = ZepConnect_r(&context, configPath, 0, host, seconds, seconds, 0, nullptr, nullptr);
    // On failure the existing process context stays in place and unchanged.
    if (result != 0) return result;
    // A second connect replaces the first connection instead of leaking it.
    if (processContext()) releaseContext(processContext());
    processContext() = context;
    return 0;
}

// A null context is accepted, and the result is 0 in every case.
int32_t ZepDisconnect_r(ZepContext* context) {
    if (context) releaseContext(context);
    return 0;
}

int32_t ZepDisconnect(void) {
    ZepDisconnect_r(processContext());
    // Clearing the handle makes later calls without _r see null rather than freed memory.
    processContext() = nullptr;
    return 0;
}

int32_t ZepInit(void) { return 0; }

// Takes the address of a pointer, not the pointer itself. It frees the memory and writes null
// back, so a second call on the same place frees null and does nothing.
void ZepMemFree(void* pointerToPointer) {
    if (!pointerToPointer) return;
    // The pointer may sit unaligned inside a packed ZepBlob.
    void* memory;
    std::memcpy(&memory, pointerToPointer, sizeof memory);
    std::free(memory);
    memory = nullptr;
    std::memcpy(pointerToPointer, &memory, sizeof memory);
}

// A null context yields kWsaInvalid - kWsaBase, which is in the transport's numbering and not one
// of the ZEP_E_ codes.
int32_t AP_ZEP_connect(ZepContext* context) { return context ? connectContext(*context) : kWsaInvalid - kWsaBase; }

int32_t AP_ZEP_reconnect(ZepContext* context) { return context ? reconnectContext(*context) : kWsaInvalid - kWsaBase; }

int32_t AP_ZEP_submit(ZepContext* context) { return context ? exchange(*context) : kWsaInvalid - kWsaBase; }

// Closes only the socket; the buffers, copies and the context itself stay allocated until
// ZepDisconnect_r.
void AP_ZEP_disconnect(ZepContext* context) {
    if (context) closeContextSocket(*context);
}

}  // extern "C"
