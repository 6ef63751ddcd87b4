#include "transfer-common/proxy/proxy_lookup.h"

#include "platform/registry/registry.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/proxy/message_text.h"
#include "transfer-common/proxy/pac_file_proxy.h"
#include "transfer-common/proxy/winhttp_proxy.h"

#include <cstdint>
#include <cstring>

namespace transfer::proxy {
namespace {

using platform::registry::Hive;

constexpr const char* kSwitchesKey = "Software\\Velmar\\Kalp";

// Only the first byte of a switch counts: a DWORD's low byte, a string's first character (0 when
// empty) or the first binary byte; a missing value or an empty binary gives the fallback.
uint8_t firstByteOfSwitch(const char* name, uint8_t fallback) {
    auto value = platform::registry::getValue(Hive::LocalMachine, kSwitchesKey, name);
    if (!value) return fallback;
    switch (value->type) {
    case platform::registry::ValueType::Dword: return static_cast<uint8_t>(value->dword & 0xFF);
    case platform::registry::ValueType::String: return value->text.empty() ? 0 : static_cast<uint8_t>(value->text[0]);
    case platform::registry::ValueType::Binary: return value->bytes.empty() ? fallback : value->bytes[0];
    }
    return fallback;
}

LookupResult failure(std::string message) {
    LookupResult result;
    result.message = std::move(message);
    return result;
}

bool isOneOf(unsigned long error, std::initializer_list<unsigned long> tolerated) {
    for (unsigned long value : tolerated)
        if (error == value) return true;
    return false;
}

std::string joinEntries(const ProxyList& list) {
    std::string text;
    for (const auto& entry : list.entries()) text += (text.empty() ? "" : ";") + entry;
    return text;
}

}  // namespace

LookupResult lookupProxy(const char* url, const char* agent) {
    // With detection off the result is a success with no proxy and no message.
    if (firstByteOfSwitch("NoProxyDetection", 0) != 0) {
        LookupResult direct;
        direct.ok = true;
        return direct;
    }

    // The operations are part of the program, so "loading" them always succeeds; the note keeps
    // an installation that recorded their absence visible in the log.
    std::optional<std::string> note;
    if (firstByteOfSwitch("WinHttpFound", 1) == 0)
        note = formatMessage("Unexpected succeeded LoadLibrary(\"%s\"), registry entry WinHttpFound being not set.",
                             winhttp::kLibraryName);

    std::string target = url ? url : "";
    winhttp::Session session(agent ? agent : "");

    winhttp::ProxyInfo defaults;
    if (!winhttp::getDefaultProxyConfiguration(defaults))
        return failure(formatMessage("Error 0x%08lx from WinHttpGetDefaultProxyConfiguration", winhttp::lastError()));
    std::optional<std::string> candidate = defaults.proxy;

    winhttp::UserProxyConfig user;
    if (!winhttp::getIEProxyConfigForCurrentUser(user))
        return failure(formatMessage("Error 0x%08lx from WinHttpGetIEProxyConfigForCurrentUser", winhttp::lastError()));
    if (user.proxy) candidate = user.proxy;

    LookupResult result;
    std::optional<std::string> errorMessage;
    bool tolerated = false;
    if (user.autoDetect) {
        winhttp::ProxyInfo answer;
        if (winhttp::getProxyForUrl(session, target, {winhttp::AutoProxyKind::Detect, {}}, answer)) {
            candidate = answer.proxy;
            result.automatic = true;
        } else {
            unsigned long error = winhttp::lastError();
            errorMessage = formatMessage("Error 0x%08lx from WinHttpGetProxyForUrl(AutoDetect)", error);
            // Failed detection and a service error are tolerated: the lookup goes on with the
            // manual or default candidate and keeps the error as its message; any other error
            // fails it.
            if (!isOneOf(error, {winhttp::kErrorAutodetectionFailed, winhttp::kErrorAutoProxyServiceError}))
                return failure(*errorMessage);
            tolerated = true;
        }
    } else if (user.autoConfigUrl) {
        const std::string& configUrl = *user.autoConfigUrl;
        std::size_t fileScheme = configUrl.find("file://");
        if (fileScheme != std::string::npos) {
            std::string scriptPath = configUrl.substr(fileScheme + std::strlen("file://"));
            std::optional<ProxyList> scriptList;
            std::optional<std::string> scriptMessage;
            int evaluated = VLM_GetPACFileProxyInfo(scriptPath.c_str(), target.c_str(), scriptList, scriptMessage);
            if (scriptList) {
                result.proxy = joinEntries(*scriptList);
                result.scriptList = scriptList;
            }
            if (evaluated == 1) {
                result.automatic = true;
                // Putting the default proxy back as candidate discards a manual user proxy; if the
                // default is set it also replaces the script's entries at the end, so the script's
                // answer counts only when there is no default proxy.
                candidate = defaults.proxy;
            } else {
                unsigned long error = winhttp::lastError();
                // The details are not part of the lookup's message: they go to the log here.
                if (scriptMessage) diag::writeLine(scriptMessage->c_str());
                errorMessage = formatMessage("Error 0x%08lx from WinHttpGetProxyForUrl(AutoConfig)", error);
                // Tolerated here are an unrecognized scheme, an unreadable file and a failing
                // script; a timeout or an engine failure fails the lookup.
                if (!isOneOf(error, {winhttp::kErrorUnrecognizedScheme, winhttp::kErrorUnableToDownloadScript,
                                     winhttp::kErrorBadAutoProxyScript}))
                    return failure(*errorMessage);
                tolerated = true;
            }
        } else {
            winhttp::ProxyInfo answer;
            if (!winhttp::getProxyForUrl(session, target, {winhttp::AutoProxyKind::ConfigUrl, configUrl}, answer))
                return failure(formatMessage("Error 0x%08lx from WinHttpGetProxyForUrl", winhttp::lastError()));
            candidate = answer.proxy;
            result.automatic = true;
        }
    }

    // When a note exists, it takes the place of a tolerated error's message.
    if (tolerated && note) errorMessage.reset();
    // A candidate, whatever its source, wins over script entries and clears them, so discoverProxy
    // splits its text instead of reusing a list.
    if (candidate) {
        result.proxy = candidate;
        result.scriptList.reset();
    }
    if (note) {
        note = result.proxy
                   ? formatMessage("%s. Ignored, %s used as default proxy", note->c_str(), result.proxy->c_str())
                   : formatMessage("%s. Ignored, no proxy setting assumed", note->c_str());
    }
    result.ok = true;
    // The error message takes precedence; otherwise the note, which may be unset.
    result.message = errorMessage ? errorMessage : note;
    return result;
}

// Turns the lookup's text into a list: script entries as they are, automatic text split at ';', a
// per-protocol list reduced to this protocol's entry, and anything else as a single entry.
ProxyDiscovery discoverProxy(const char* url, const char* protocol, const char* agent) {
    LookupResult lookup = lookupProxy(url, agent);
    ProxyDiscovery discovery;
    discovery.automatic = lookup.automatic;
    discovery.message = lookup.message;
    if (!lookup.ok) return discovery;
    discovery.ok = true;
    // A successful lookup with no proxy means direct access: ok with an empty list.
    if (!lookup.proxy) return discovery;

    const std::string& text = *lookup.proxy;
    if (lookup.scriptList) {
        discovery.list = *lookup.scriptList;
    } else if (lookup.automatic) {
        discovery.list = listFromAutomaticText(text);
    } else if (text.find('=') != std::string::npos) {
        if (!protocol) {
            discovery.ok = false;
            discovery.message = "A not-null value is required for the protocol parameter of GetProxyUrlEx";
            return discovery;
        }
        // The first occurrence of the name decides, wherever it stands.
        std::size_t at = text.find(protocol);
        std::size_t value = at == std::string::npos ? at : at + std::strlen(protocol);
        // For "http=p1:80;https=p2:443" and protocol "http", value points at '=' and the entry is
        // "p1:80"; a name not followed by '=' leaves the list empty while ok stays true.
        if (value != std::string::npos && value < text.size() && text[value] == '=') {
            std::string entry = text.substr(value + 1);
            discovery.list = singleEntryList(entry.substr(0, entry.find(';')));
        }
    } else {
        discovery.list = singleEntryList(text);
    }
    return discovery;
}

}  // namespace transfer::proxy

// Only the list and the message go out; the automatic flag is dropped here.
bool GetProxyUrlEx(const char* url, const char* protocol, const char* agent, transfer::proxy::ProxyList& list,
                   std::optional<std::string>& message) {
    transfer::proxy::ProxyDiscovery discovery = transfer::proxy::discoverProxy(url, protocol, agent);
    list = std::move(discovery.list);
    message = std::move(discovery.message);
    return discovery.ok;
}
