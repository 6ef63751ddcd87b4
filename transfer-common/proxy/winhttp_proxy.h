// The WinHTTP proxy operations that proxy discovery calls, on Linux.
//
// - The current user's browser settings: HKEY_CURRENT_USER
//   "Software\Microsoft\Windows\CurrentVersion\Internet Settings": "ProxyEnable" and "ProxyServer"
//   (the fixed proxy, only when enabled), "AutoConfigURL" (a script URL), DWORD "AutoDetect".
// - The default configuration: "ProxyEnable" and "ProxyServer" under the same key of
//   HKEY_LOCAL_MACHINE.
// - The proxy for a URL by automatic detection (WPAD by DNS: the host "wpad" in the resolver's
//   search domains, then http://wpad/wpad.dat) or by a script URL; the script is downloaded
//   and evaluated with the same engine and limits as local script files.
//
// Failing operations return false and leave an error number (the WinHTTP values) as the calling
// thread's last error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace transfer::proxy::winhttp {

// The name the lookup's messages give the library of these operations.
inline constexpr const char* kLibraryName = "winhttp.dll";

inline constexpr unsigned long kErrorTimeout = 12002;
inline constexpr unsigned long kErrorInvalidUrl = 12005;
inline constexpr unsigned long kErrorUnrecognizedScheme = 12006;
inline constexpr unsigned long kErrorBadAutoProxyScript = 12166;
inline constexpr unsigned long kErrorUnableToDownloadScript = 12167;
inline constexpr unsigned long kErrorAutoProxyServiceError = 12178;
inline constexpr unsigned long kErrorAutodetectionFailed = 12180;

// The calling thread's last error.
unsigned long lastError();
void setLastError(unsigned long error);

struct ProxyInfo {
    std::optional<std::string> proxy;  // "host:port", a per-protocol list, or "a:1;b:2"
    std::optional<std::string> bypass;
};

struct UserProxyConfig {
    bool autoDetect = false;
    std::optional<std::string> autoConfigUrl;
    std::optional<std::string> proxy;
    std::optional<std::string> bypass;
};

// A session: the agent name is the user agent of the script downloads.
class Session {
public:
    explicit Session(std::string agent) : agent_(std::move(agent)) {}
    const std::string& agent() const { return agent_; }

private:
    std::string agent_;
};

enum class AutoProxyKind { Detect, ConfigUrl };

struct AutoProxyOptions {
    AutoProxyKind kind = AutoProxyKind::Detect;
    std::string configUrl;  // ConfigUrl only
};

bool getDefaultProxyConfiguration(ProxyInfo& info);
bool getIEProxyConfigForCurrentUser(UserProxyConfig& config);
// The answer of the script for the URL: the proxies joined with ";", or no proxy for DIRECT.
// Errors: 12005/12006 for a URL that is not http or https, 12180 when detection finds no script,
// 12167 when a script URL cannot be downloaded, 12166 for a failing script, 12002 when it runs
// past the time limit, 12178 when the engine cannot run.
bool getProxyForUrl(const Session& session, std::string_view url, const AutoProxyOptions& options, ProxyInfo& answer);

// Finds the WPAD script URL: "http://wpad/wpad.dat" when the resolver knows the host "wpad",
// otherwise none.
std::optional<std::string> locateWpadScriptByDns();

// Replaces the WPAD search (tests serve the script from loopback); an empty function restores
// the DNS search.
using WpadLocator = std::function<std::optional<std::string>()>;
void setWpadLocator(WpadLocator locator);

}  // namespace transfer::proxy::winhttp
