/*
 * Answers the WinHTTP proxy queries on Linux. The fixed and default configurations come from
 * registry values under the Internet Settings key of each hive. The proxy for a URL comes from a
 * proxy script, found by WPAD or given by URL, which is downloaded and then run through
 * startEvaluation and waitForEvaluation. Every failure goes through fail, which leaves a WinHTTP
 * error number as the calling thread's last error and returns false; a successful getProxyForUrl
 * resets that error to 0.
 */
#include "transfer-common/proxy/winhttp_proxy.h"

#include "platform/registry/registry.h"
#include "transfer-common/proxy/proxy_list.h"
#include "transfer-common/proxy/script_answer.h"
#include "transfer-common/proxy/script_download.h"
#include "transfer-common/proxy/script_evaluation.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace transfer::proxy::winhttp {
namespace {

using platform::registry::Hive;

constexpr const char* kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Kept per thread, so a lookup on another thread never overwrites the error a caller reads with
// lastError.
thread_local unsigned long threadLastError = 0;

std::mutex locatorLock;
WpadLocator wpadLocator;

std::optional<std::string> nonEmptyString(Hive hive, const char* name) {
    auto text = platform::registry::getString(hive, kInternetSettingsKey, name);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// The fixed proxy of a hive: "ProxyServer" while "ProxyEnable" is non-zero.
std::optional<std::string> enabledProxy(Hive hive) {
    // A missing ProxyEnable counts as 0, so it means no proxy.
    if (platform::registry::getDword(hive, kInternetSettingsKey, "ProxyEnable").value_or(0) == 0) return std::nullopt;
    return nonEmptyString(hive, "ProxyServer");
}

std::optional<std::string> locateWpadScript() {
    // The locator is copied under the lock and called outside it, so a slow locator does not hold
    // up setWpadLocator, and a replacement made meanwhile does not affect this call.
    WpadLocator locator;
    {
        std::lock_guard<std::mutex> guard(locatorLock);
        locator = wpadLocator;
    }
    return locator ? locator() : locateWpadScriptByDns();
}

bool fail(unsigned long error) {
    setLastError(error);
    return false;
}

}  // namespace

unsigned long lastError() { return threadLastError; }

void setLastError(unsigned long error) { threadLastError = error; }

bool getDefaultProxyConfiguration(ProxyInfo& info) {
    info = ProxyInfo{};
    info.proxy = enabledProxy(Hive::LocalMachine);
    // The bypass list is read only when there is a proxy. These registry reads never make the
    // function fail, so the result is always true.
    if (info.proxy) info.bypass = nonEmptyString(Hive::LocalMachine, "ProxyOverride");
    return true;
}

bool getIEProxyConfigForCurrentUser(UserProxyConfig& config) {
    config = UserProxyConfig{};
    config.autoDetect =
        platform::registry::getDword(Hive::CurrentUser, kInternetSettingsKey, "AutoDetect").value_or(0) != 0;
    config.autoConfigUrl = nonEmptyString(Hive::CurrentUser, "AutoConfigURL");
    config.proxy = enabledProxy(Hive::CurrentUser);
    if (config.proxy) config.bypass = nonEmptyString(Hive::CurrentUser, "ProxyOverride");
    return true;
}

bool getProxyForUrl(const Session& session, std::string_view url, const AutoProxyOptions& options, ProxyInfo& answer) {
    answer = ProxyInfo{};
    std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return fail(kErrorInvalidUrl);
    std::string scheme(url.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return fail(kErrorUnrecognizedScheme);

    std::optional<std::string> scriptUrl = options.kind == AutoProxyKind::Detect
                                               ? locateWpadScript()
                                               : std::optional<std::string>(options.configUrl);
    if (!scriptUrl) return fail(kErrorAutodetectionFailed);

    auto request = std::make_shared<ScriptEvaluation>();
    request->scriptIsText = true;
    // A failed download counts as failed detection when the URL came from WPAD, and as a script
    // that cannot be downloaded otherwise.
    if (!downloadScript(*scriptUrl, session.agent(), request->scriptText))
        return fail(options.kind == AutoProxyKind::Detect ? kErrorAutodetectionFailed : kErrorUnableToDownloadScript);
    request->url = std::string(url);
    request->host = hostOfUrl(url).value_or("");
    if (!startEvaluation(request)) return fail(kErrorAutoProxyServiceError);

    // Pending after the wait means the script ran past maxPolls polls and the request has been
    // marked abandoned. Only a ScriptError failure is reported as a bad script; every other
    // failure is a service error.
    switch (waitForEvaluation(*request)) {
    case ScriptEvaluation::Pending: return fail(kErrorTimeout);
    case ScriptEvaluation::Failed:
        return fail(request->failure == EvaluationFailure::ScriptError ? kErrorBadAutoProxyScript
                                                                       : kErrorAutoProxyServiceError);
    case ScriptEvaluation::Answered: break;
    }
    std::string joined;
    // Entries "a:1" and "b:2" become "a:1;b:2". With no entries, answer.proxy stays unset.
    for (const auto& entry : listFromEntries(parseScriptAnswer(request->answer)).entries())
        joined += (joined.empty() ? "" : ";") + entry;
    if (!joined.empty()) answer.proxy = std::move(joined);
    setLastError(0);
    return true;
}

std::optional<std::string> locateWpadScriptByDns() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only whether "wpad" resolves matters; the addresses found are freed unread.
    if (::getaddrinfo("wpad", nullptr, &hints, &found) != 0) return std::nullopt;
    ::freeaddrinfo(found);
    return std::string("http://wpad/wpad.dat");
}

void setWpadLocator(WpadLocator locator) {
    std::lock_guard<std::mutex> guard(locatorLock);
    wpadLocator = std::move(locator);
}

}  // namespace transfer::proxy::winhttp
