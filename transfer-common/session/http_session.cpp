/*
 * Builds libcurl easy handles with the program's settings: the trace of the diagnostic log when
 * its bits are set, an in-memory cookie engine, the CA file published through setCaFile, the user
 * agent and, for downloads, time limits. The CA path is process-wide state kept under a mutex and
 * read once for each new handle, so setCaFile affects only handles created after it.
 * setRequestProxy adds the proxy settings to a handle before a request.
 */
#include "transfer-common/session/http_session.h"

#include "transfer-common/session/log_text.h"

#include <cstdint>
#include <mutex>

namespace transfer::session {
namespace {

std::mutex caFileLock;
std::string caFilePath;

// The trace bits travel as the pointer value of CURLOPT_DEBUGDATA and are cast back to 32 bits
// here for the diagnostic log.
int traceCallback(CURL*, curl_infotype kind, char* data, size_t size, void* bits) {
    return diag::httpTrace(static_cast<int>(kind), data, size,
                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bits)));
}

}  // namespace

const char* userAgent(Agent agent) {
    return agent == Agent::Upload ? "Velmar Multiple Upload" : "Velmar Multiple Download";
}

void setCaFile(const char* path) {
    std::lock_guard<std::mutex> guard(caFileLock);
    // Null is stored as "", which createHttpHandle reads as no CA file.
    caFilePath = path ? path : "";
}

std::string caFile() {
    std::lock_guard<std::mutex> guard(caFileLock);
    return caFilePath;
}

CURL* createHttpHandle(Agent agent) {
    static std::once_flag libraryReady;
    // curl_global_init is not thread-safe, so call_once keeps it to a single run even when several
    // threads create handles at the same time.
    std::call_once(libraryReady, [] { curl_global_init(CURL_GLOBAL_ALL); });

    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;

    uint32_t traceBits = diag::curlTraceBits();
    if (traceBits != 0) {
        setOption(handle, CURLOPT_VERBOSE, 1L, "curl_easy_setopt:CURLOPT_VERBOSE");
        setOption(handle, CURLOPT_DEBUGFUNCTION, &traceCallback, "curl_easy_setopt:CURLOPT_DEBUGFUNCTION");
        setOption(handle, CURLOPT_DEBUGDATA, reinterpret_cast<void*>(static_cast<uintptr_t>(traceBits)),
                  "curl_easy_setopt:CURLOPT_DEBUGDATA");
    }

    // A fresh cookie session and a cookie file name that reads nothing: the engine is on and the
    // cookies live in memory for the life of this handle only.
    setOption(handle, CURLOPT_COOKIESESSION, 1L, "curl_easy_setopt:CURLOPT_COOKIESESSION");
    setOption(handle, CURLOPT_COOKIEFILE, "", "curl_easy_setopt:CURLOPT_COOKIEFILE");

    // The path is copied under the lock. libcurl keeps its own copy of the CAINFO string, so this
    // local may go out of scope.
    std::string ca = caFile();
    if (!ca.empty()) {
        logPlain("Authenticating server with CA certificate <%s>", ca.c_str());
        setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L, "curl_easy_setopt:CURLOPT_SSL_VERIFYPEER");
        setOption(handle, CURLOPT_CAINFO, ca.c_str(), "curl_easy_setopt:CURLOPT_CAINFO");
    } else {
        diag::writeLine("NO Server Authentication !!!!!! No CA certificate available");
        setOption(handle, CURLOPT_SSL_VERIFYPEER, 0L, "curl_easy_setopt:CURLOPT_SSL_VERIFYPEER");
        setOption(handle, CURLOPT_SSL_VERIFYHOST, 0L, "curl_easy_setopt:CURLOPT_SSL_VERIFYHOST");
    }

    setOption(handle, CURLOPT_SSLCERTTYPE, "PEM", "curl_easy_setopt:CURLOPT_SSLCERTTYPE");
    setOption(handle, CURLOPT_USERAGENT, userAgent(agent), "curl_easy_setopt:CURLOPT_USERAGENT");

    if (agent == Agent::Download) {
        // Only downloads get the 60-second limits on the whole transfer and on connecting; uploads
        // get no total limit here.
        setOption(handle, CURLOPT_TIMEOUT, 60L, "curl_easy_setopt:CURLOPT_TIMEOUT");
        setOption(handle, CURLOPT_CONNECTTIMEOUT, 60L, "curl_easy_setopt:CURLOPT_CONNECTTIMEOUT");
    }
    return handle;
}

void setRequestProxy(CURL* handle, const char* proxy) {
    if (!proxy) return;
    setOption(handle, CURLOPT_PROXY, proxy, "curl_easy_setopt:CURLOPT_PROXY");
    setOption(handle, CURLOPT_HTTPPROXYTUNNEL, 1L, "curl_easy_setopt:CURLOPT_HTTPPROXYTUNNEL");
    setOption(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANYSAFE), "curl_easy_setopt:CURLOPT_PROXYAUTH");
    // Empty credentials: NTLM and Negotiate use the logged-on user's own.
    setOption(handle, CURLOPT_PROXYUSERPWD, ":", "curl_easy_setopt:CURLOPT_PROXYUSERPWD");
    setOption(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP_1_0), "curl_easy_setopt:CURLOPT_PROXYTYPE");
}

}  // namespace transfer::session
