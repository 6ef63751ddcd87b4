/*
 * Fetches a proxy script's body over HTTP or HTTPS with libcurl, collecting it in memory through
 * the write callback up to kMaxScriptSize. The library is set up once per process before the first
 * handle, and each call creates and frees its own easy handle.
 */
#include "transfer-common/proxy/script_download.h"

#include <curl/curl.h>

#include <mutex>

namespace transfer::proxy {
namespace {

struct Body {
    std::string text;
    bool tooLarge = false;
};

// Returning 0 makes libcurl abort the transfer with a write error, and tooLarge makes the result
// check refuse the body.
size_t collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    size_t bytes = size * count;
    if (body->text.size() + bytes > kMaxScriptSize) {
        body->tooLarge = true;
        return 0;  // ends the transfer
    }
    body->text.append(data, bytes);
    return bytes;
}

}  // namespace

bool downloadScript(const std::string& url, const std::string& agent, std::string& script) {
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { curl_global_init(CURL_GLOBAL_ALL); });

    CURL* handle = curl_easy_init();
    if (!handle) return false;
    Body body;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    // The script names the proxies: fetching it through one (or the environment's) would be circular.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // Timeouts are in seconds: ten to connect and twenty for the whole transfer, redirections
    // included.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its timeouts, which matters when this runs on threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    if (code != CURLE_OK || status != 200 || body.tooLarge) return false;
    script = std::move(body.text);
    return true;
}

}  // namespace transfer::proxy
