// Proxy discovery of the transfer programs: which proxy the workstation's browser settings give for
// a service URL.
//
// Switches under HKEY_LOCAL_MACHINE "Software\Velmar\Kalp" (only the first byte of a value's data
// counts): "NoProxyDetection" (non-zero: no lookup, no proxy), "WinHttpFound" (default 1).
#pragma once

#include "transfer-common/proxy/proxy_list.h"

#include <optional>
#include <string>

namespace transfer::proxy {

// The agent names and the protocol with which the programs look up their URLs.
inline constexpr const char* kUploadAgent = "Zelt6 Multiple Upload";
inline constexpr const char* kDownloadAgent = "Zelt6 Multiple Download";
inline constexpr const char* kServiceProtocol = "http";

// The inner lookup's result: the proxy text (a single proxy, a per-protocol list such as
// "http=p1:80;https=p2:443", or, when automatic, proxies separated by ";"), and a message of at
// most 160 characters for the log.
struct LookupResult {
    bool ok = false;
    std::optional<std::string> proxy;
    bool automatic = false;
    std::optional<std::string> message;
    // The entries of a local script file's answer when they are the result (the proxy text then
    // joins them with ";" for display only: they are taken as they are, not split again).
    std::optional<ProxyList> scriptList;
};

LookupResult lookupProxy(const char* url, const char* agent);

// GetProxyUrlEx with the automatic flag of the inner lookup (the support tool shows it).
struct ProxyDiscovery {
    bool ok = false;
    ProxyList list;
    bool automatic = false;
    std::optional<std::string> message;
};

ProxyDiscovery discoverProxy(const char* url, const char* protocol, const char* agent);

}  // namespace transfer::proxy

// The proxy list for a URL (empty when the URL is reached directly) and the message for the log.
// False is a lookup failure, which the programs treat as fatal.
bool GetProxyUrlEx(const char* url, const char* protocol, const char* agent, transfer::proxy::ProxyList& list,
                   std::optional<std::string>& message);
