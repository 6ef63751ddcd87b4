// The HTTP handles of the transfer programs: libcurl easy handles with the trust anchor file, the
// in-memory cookie engine, the trace of the diagnostic log and the program's user agent; and the
// proxy settings that a request puts on a handle.
#pragma once

#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION 1  // the chunk form is built with curl_formadd
#endif
#include <curl/curl.h>

#include "transfer-common/diagnostic_log.h"

#include <string>

namespace transfer::session {

enum class Agent { Upload, Download };

// The user agent of each program: "Velmar Multiple Upload", "Velmar Multiple Download".
const char* userAgent(Agent agent);

// The CA file for every handle created afterwards; null or "" means none.
void setCaFile(const char* path);
std::string caFile();

// A new easy handle with the session settings (the first call initialises the library). Every
// setting that fails is logged with its name and the set-up goes on. Null when libcurl cannot
// make a handle.
CURL* createHttpHandle(Agent agent);

// A proxy ("host:port") for the next request: tunnelling, any safe proxy authentication with the
// logged-on user's credentials, HTTP/1.0 proxy. The settings stay on the handle afterwards.
void setRequestProxy(CURL* handle, const char* proxy);

// curl_easy_setopt, logging "<name>  returned error code <n>" when it fails.
template <typename T>
CURLcode setOption(CURL* handle, CURLoption option, T value, const char* name) {
    CURLcode code = curl_easy_setopt(handle, option, value);
    diag::logHttpResult(name, static_cast<int>(code));
    return code;
}

}  // namespace transfer::session
