// Installation of the browser bridge for one user or for the whole machine: the native messaging
// host manifests that let the browsers start qorda-bridge for the bridge extension, and (machine
// only) the link that offers the extension to every Firefox profile.
#pragma once

#include <string>
#include <vector>

namespace setup {

enum class BridgeScope { User, Machine };

struct BridgePlaces {
    std::string installRoot;    // the folder of qorda-bridge as the running system sees it
    std::string extensionRoot;  // the installed extension, with chromium/ and firefox/ below it
    std::string systemRoot;     // prefix of every machine folder ("" on a live system)
    std::string configHome;     // the user's configuration folder (${XDG_CONFIG_HOME:-~/.config})
    std::string home;           // the user's home folder
};

// What a run did, for the caller's messages: the files and links written or removed.
struct BridgeReport {
    bool ok = true;
    std::string error;  // one line, when !ok
    std::vector<std::string> changed;
};

// Writes the manifests (and the Firefox link, machine scope). Running it again rewrites the same
// files. Fails, writing nothing, when qorda-bridge is not an executable file under the install root.
BridgeReport installBridge(BridgeScope scope, const BridgePlaces& places);

// Removes what installBridge writes, and the host folders it leaves empty; anything else in those
// folders stays. Removing what is not there succeeds.
BridgeReport uninstallBridge(BridgeScope scope, const BridgePlaces& places);

// The manifests' texts, as installBridge writes them.
std::string chromiumHostManifest(const std::string& hostPath);
std::string firefoxHostManifest(const std::string& hostPath);

}  // namespace setup
