/*
 * Writes and removes the native messaging host manifests that let Chromium and Firefox start
 * qorda-bridge, and in machine scope a link that offers the Firefox extension to every profile.
 * foldersOf picks the destination folders for a scope, hostManifest renders the JSON for either
 * browser, and writeFile replaces each manifest with a single rename. installBridge first checks
 * that the host is an executable file under the system root, then writes both manifests and the
 * link. uninstallBridge removes those and any host folder left empty. Each run's outcome is
 * gathered in a BridgeReport.
 */
#include "tools/qorda-setup/bridge_install.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace setup {

namespace fs = std::filesystem;

namespace {

// This also gives the manifest's file name through manifestName, so both browsers find the host
// under the same name.
constexpr const char* kHostName = "com.orvalis.qorda_bridge";
constexpr const char* kHostDescription = "Qorda workstation bridge: the bank's pages use the workstation's controls";
constexpr const char* kChromiumExtensionOrigin = "chrome-extension://dnmgjbmomeookhkhfpphomobgnpaahfm/";
constexpr const char* kFirefoxExtensionId = "qorda-bridge@orvalis";
// Firefox's application id: extensions for every profile live in a folder named after it.
constexpr const char* kFirefoxApplicationId = "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

struct HostFolders {
    fs::path chromium;
    fs::path firefox;
    fs::path firefoxExtensions;  // empty: no extension link in this scope
};

// With an empty systemRoot the machine folders sit under "/"; with systemRoot "/tmp/r" the
// Chromium folder becomes /tmp/r/etc/chromium/native-messaging-hosts. User folders never take the
// root.
HostFolders foldersOf(BridgeScope scope, const BridgePlaces& places) {
    if (scope == BridgeScope::User)
        return {fs::path(places.configHome) / "chromium/NativeMessagingHosts",
                fs::path(places.home) / ".mozilla/native-messaging-hosts",
                {}};
    const fs::path root = places.systemRoot.empty() ? fs::path("/") : fs::path(places.systemRoot);
    return {root / "etc/chromium/native-messaging-hosts", root / "usr/lib/mozilla/native-messaging-hosts",
            root / "usr/lib/mozilla/extensions" / kFirefoxApplicationId};
}

std::string manifestName() { return std::string(kHostName) + ".json"; }

// The manifests name the host as the live system sees it, not under systemRoot, because the
// browsers start it on the running system; "/usr/lib/qorda//" gives "/usr/lib/qorda/qorda-bridge".
std::string hostPathOf(const BridgePlaces& places) {
    std::string folder = places.installRoot;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/qorda-bridge";
}

// A path as the live system names it, under the system root.
fs::path underRoot(const BridgePlaces& places, const std::string& path) {
    if (places.systemRoot.empty()) return path;
    // relative_path drops the leading slash: without that, operator/ would discard the root. With
    // systemRoot "/tmp/r", "/usr/lib/qorda/qorda-bridge" becomes
    // "/tmp/r/usr/lib/qorda/qorda-bridge".
    return fs::path(places.systemRoot) / fs::path(path).relative_path();
}

std::string hostManifest(const std::string& hostPath, const char* allowKey, const char* allowed) {
    // ordered_json keeps the keys in the order written here. The allow key differs per browser,
    // and its single entry is wrapped in an array.
    nlohmann::ordered_json manifest = {{"name", kHostName},
                                       {"description", kHostDescription},
                                       {"path", hostPath},
                                       {"type", "stdio"},
                                       {allowKey, nlohmann::json::array({allowed})}};
    return manifest.dump(2) + "\n";
}

// Writes the file whole or not at all (a new file renamed over the old), readable by every user.
bool writeFile(const fs::path& path, const std::string& text, std::string& error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The text goes to a sibling ".new" file first, and the rename in the same folder swaps it in
    // at once, so no reader sees half a manifest.
    const fs::path fresh = path.string() + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // This is checked after close, so a failure while flushing counts too.
        if (!out) {
            error = "cannot write " + fresh.string();
            fs::remove(fresh, ec);
            return false;
        }
    }
    ::chmod(fresh.c_str(), 0644);
    fs::rename(fresh, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        fs::remove(fresh, ec);
        return false;
    }
    return true;
}

bool placeLink(const fs::path& link, const fs::path& target, std::string& error) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    // An existing symbolic link is replaced, so a rerun does not fail on it. Anything else at that
    // path stays and makes the link creation fail.
    if (!ec && fs::is_symlink(fs::symlink_status(link))) fs::remove(link, ec);
    if (!ec) fs::create_directory_symlink(target, link, ec);
    if (ec) error = "cannot link " + link.string() + " to " + target.string() + ": " + ec.message();
    return !ec;
}

// Removes a file of ours; true when it is gone (or was never there).
bool removeFile(const fs::path& path, BridgeReport& report) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as present and is
    // removed.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return true;
    // Only paths actually removed are listed as changed.
    if (fs::remove(path, ec)) report.changed.push_back(path.string());
    if (ec) {
        report.error = "cannot remove " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

void removeIfEmpty(const fs::path& folder) {
    std::error_code ec;
    // Errors are ignored here and never touch report.ok.
    if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

}  // namespace

std::string chromiumHostManifest(const std::string& hostPath) {
    return hostManifest(hostPath, "allowed_origins", kChromiumExtensionOrigin);
}

std::string firefoxHostManifest(const std::string& hostPath) {
    return hostManifest(hostPath, "allowed_extensions", kFirefoxExtensionId);
}

BridgeReport installBridge(BridgeScope scope, const BridgePlaces& places) {
    BridgeReport report;
    const std::string hostPath = hostPathOf(places);
    const fs::path hostFile = underRoot(places, hostPath);
    struct stat st {};
    // errno is cleared so the message can tell a failed stat or access (errno set) from a file
    // that exists but is not a regular file (errno still 0).
    errno = 0;
    if (::stat(hostFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(hostFile.c_str(), X_OK) != 0) {
        report.ok = false;
        report.error = "the bridge host " + hostFile.string() + " is not an installed program (" +
                       (errno ? std::strerror(errno) : "not an executable file") + "); see --install-root";
        return report;
    }
    const HostFolders folders = foldersOf(scope, places);
    const std::pair<fs::path, std::string> manifests[] = {
        {folders.chromium / manifestName(), chromiumHostManifest(hostPath)},
        {folders.firefox / manifestName(), firefoxHostManifest(hostPath)},
    };
    // This stops at the first failed write; a manifest already written stays on disk and in
    // changed.
    for (const auto& [path, text] : manifests) {
        if (!writeFile(path, text, report.error)) {
            report.ok = false;
            return report;
        }
        report.changed.push_back(path.string());
    }
    // Firefox takes an unpacked extension from its system folder; the link follows upgrades.
    const fs::path firefoxExtension = fs::path(places.extensionRoot) / "firefox";
    std::error_code ec;
    // The link exists only in machine scope, and only when firefox/manifest.json is found under
    // the root. Its target is the live path, not the rooted one.
    if (!folders.firefoxExtensions.empty() &&
        fs::is_regular_file(underRoot(places, (firefoxExtension / "manifest.json").string()), ec)) {
        const fs::path link = folders.firefoxExtensions / kFirefoxExtensionId;
        if (!placeLink(link, firefoxExtension, report.error)) {
            report.ok = false;
            return report;
        }
        report.changed.push_back(link.string());
    }
    return report;
}

BridgeReport uninstallBridge(BridgeScope scope, const BridgePlaces& places) {
    BridgeReport report;
    const HostFolders folders = foldersOf(scope, places);
    for (const fs::path& folder : {folders.chromium, folders.firefox}) {
        // Each removal runs even after an earlier one failed; ok stays false once any fails, and
        // error keeps the last message.
        report.ok = removeFile(folder / manifestName(), report) && report.ok;
        removeIfEmpty(folder);
    }
    if (!folders.firefoxExtensions.empty()) {
        const fs::path link = folders.firefoxExtensions / kFirefoxExtensionId;
        // Only our link: an extension an administrator put there under the same name stays.
        std::error_code ec;
        // symlink_status tests the link itself, not what it points to.
        if (fs::is_symlink(fs::symlink_status(link, ec))) report.ok = removeFile(link, report) && report.ok;
        removeIfEmpty(folders.firefoxExtensions);
    }
    return report;
}

}  // namespace setup
