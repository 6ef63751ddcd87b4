// qorda-setup installing the browser bridge: the native messaging host manifests in the browsers'
// folders for a user or the machine, the Firefox extension link, removal, and its refusals. The
// machine folders live under --system-root in a scratch folder, the user's under HOME there.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace packaging_tests {
namespace {

using nlohmann::json;

// Path of the setup program in the build's binary folder; every test runs it as a real process
// through setup(), which goes through Scratch::sh.
const std::string kSetup = std::string(QORDA_BIN_DIR) + "/qorda-setup";
// File name of the host manifest in each browser folder; the manifests' "name" field is this name
// without ".json".
constexpr const char* kManifest = "com.orvalis.qorda_bridge.json";
// Relative to the system root, the path of the link through which a machine install offers the
// extension to Firefox. Its last component is the id the Firefox manifest lists in
// allowed_extensions.
constexpr const char* kFirefoxLink =
    "usr/lib/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/qorda-bridge@orvalis";

// One install scope: the word passed after --install-bridge or --uninstall-bridge, and the folder
// each browser reads host manifests from. base() picks the folder these paths are relative to.
struct Scope {
    const char* name;
    const char* chromium;  // relative to the system root (machine) or HOME (user)
    const char* firefox;
};
// The chromium folder is expected under HOME/.config. setup() clears XDG_CONFIG_HOME from the
// program's environment, so a setting in the caller's environment plays no part in these paths.
const Scope kUser{"user", ".config/chromium/NativeMessagingHosts", ".mozilla/native-messaging-hosts"};
// No leading slash, so operator/ appends these below root() instead of replacing it.
const Scope kMachine{"machine", "etc/chromium/native-messaging-hosts", "usr/lib/mozilla/native-messaging-hosts"};

// Splits the scratch folder into root(), given to the program as --system-root, and home(), given
// as HOME. This lets both scopes be installed and checked without touching the real system.
class BridgeSetup : public Scratch {
protected:
    // Scratch::SetUp must run first, because root() and home() are built on dir(), which only
    // exists after it.
    void SetUp() override {
        Scratch::SetUp();
        writeText(root() / "usr/lib/qorda/qorda-bridge", "#!/bin/sh\n");
        // Mode 0755, so the host is an executable regular file that every user can run.
        fs::permissions(root() / "usr/lib/qorda/qorda-bridge", fs::perms::owner_all | fs::perms::group_exec |
                                                                   fs::perms::group_read | fs::perms::others_exec |
                                                                   fs::perms::others_read);
        // The user scope gets an existing HOME even before anything is installed into it.
        fs::create_directories(home());
    }
    fs::path root() const { return dir() / "root"; }
    fs::path home() const { return dir() / "home"; }
    // Compares name pointers, not text. A copy of kUser carries the same literal's pointer, so it
    // maps to home(); kMachine maps to root().
    fs::path base(const Scope& scope) const { return scope.name == kUser.name ? home() : root(); }
    fs::path chromium(const Scope& scope) const { return base(scope) / scope.chromium / kManifest; }
    fs::path firefox(const Scope& scope) const { return base(scope) / scope.firefox / kManifest; }

    // The arguments are appended unquoted, so one string can carry several options. Only the
    // scratch paths are quoted, because they could contain shell characters.
    RunResult setup(const std::string& arguments) {
        return sh("env -u XDG_CONFIG_HOME HOME=" + quoted(home().string()) + " " + kSetup + " --system-root " +
                  quoted(root().string()) + " " + arguments);
    }

    // Every file and link below the scratch folder, but the fake installation.
    std::set<std::string> written() const {
        std::set<std::string> files;
        // Links are not followed. A link made by the program is listed as a link, and what it
        // points to is never visited.
        for (const auto& entry : fs::recursive_directory_iterator(dir())) {
            const std::string relative = fs::relative(entry.path(), dir()).string();
            if (relative.rfind("root/usr/lib/qorda", 0) == 0 || relative.rfind("run-", 0) == 0) continue;
            // Folders are left out. Only files and links count, so a leftover empty folder does
            // not show here and is checked separately.
            if (!entry.is_directory() || entry.is_symlink()) files.insert(relative);
        }
        return files;
    }
};

// Without exceptions, a missing or malformed file parses to a discarded value. is_object() rejects
// that value, so the assert can print the file's text instead of the test throwing.
json parsed(const fs::path& path) { return json::parse(readText(path), nullptr, /*allow_exceptions=*/false); }

// Both scopes run in one fixture, so the end of each pass removes everything the pass wrote before
// the next scope starts.
TEST_F(BridgeSetup, InstallsTheHostManifestsOfTheScopeAndRemovesThemAgain) {
    for (const Scope& scope : {kUser, kMachine}) {
        SCOPED_TRACE(scope.name);
        // The scope that is not installed in this pass. It must receive no manifest.
        const Scope& other = scope.name == kUser.name ? kMachine : kUser;
        // The install root is given as it would be on the real system. The program resolves it
        // below --system-root to find the host.
        RunResult r = setup(std::string("--install-bridge ") + scope.name + " --install-root /usr/lib/qorda");
        ASSERT_EQ(r.status, 0) << r.err;

        const json chromiumManifest = parsed(chromium(scope));
        ASSERT_TRUE(chromiumManifest.is_object()) << readText(chromium(scope));
        EXPECT_EQ(chromiumManifest.value("name", ""), "com.orvalis.qorda_bridge");
        // The recorded path has no scratch root in front. It names the host where it will be on
        // the real system, where the system root is /.
        EXPECT_EQ(chromiumManifest.value("path", ""), "/usr/lib/qorda/qorda-bridge");
        EXPECT_EQ(chromiumManifest.value("type", ""), "stdio");
        EXPECT_FALSE(chromiumManifest.value("description", "").empty());
        // Chromium admits callers by extension origin and Firefox by extension id. Each manifest
        // must carry only its own browser's key.
        EXPECT_EQ(chromiumManifest["allowed_origins"],
                  json::array({"chrome-extension://dnmgjbmomeookhkhfpphomobgnpaahfm/"}));
        EXPECT_FALSE(chromiumManifest.contains("allowed_extensions"));

        const json firefoxManifest = parsed(firefox(scope));
        ASSERT_TRUE(firefoxManifest.is_object()) << readText(firefox(scope));
        EXPECT_EQ(firefoxManifest.value("name", ""), "com.orvalis.qorda_bridge");
        EXPECT_EQ(firefoxManifest.value("path", ""), "/usr/lib/qorda/qorda-bridge");
        EXPECT_EQ(firefoxManifest.value("type", ""), "stdio");
        EXPECT_EQ(firefoxManifest["allowed_extensions"], json::array({"qorda-bridge@orvalis"}));
        EXPECT_FALSE(firefoxManifest.contains("allowed_origins"));

        // Masking with perms::all drops any special bits, leaving mode 0644 to compare.
        EXPECT_EQ(fs::status(chromium(scope)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        EXPECT_FALSE(fs::exists(chromium(other)));
        EXPECT_FALSE(fs::exists(firefox(other)));

        // Another host in the same folder is the browser's business, not ours.
        writeText(base(scope) / scope.firefox / "org.example.other.json", "{}");
        // A folder that still holds a foreign manifest must be kept. A folder that held only this
        // manifest must be removed.
        r = setup(std::string("--uninstall-bridge ") + scope.name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(chromium(scope)));
        EXPECT_FALSE(fs::exists(firefox(scope)));
        EXPECT_FALSE(fs::exists(chromium(scope).parent_path())) << "the folder the manifest alone was in goes";
        EXPECT_TRUE(fs::exists(base(scope) / scope.firefox / "org.example.other.json"));
        // Removes the foreign file, so that written() sees only what the program left behind.
        fs::remove(base(scope) / scope.firefox / "org.example.other.json");
        EXPECT_EQ(written(), std::set<std::string>{}) << "nothing is left behind";
        // remove_all on a path that no longer exists removes nothing and does not fail, so one
        // list of removals serves both scopes.
        fs::remove_all(home() / ".mozilla");
        fs::remove_all(home() / ".config");
        fs::remove_all(root() / "etc");
        fs::remove_all(root() / "usr/lib/mozilla");
    }
}

TEST_F(BridgeSetup, InstallingAgainRewritesTheSameFilesAndFollowsANewInstallRoot) {
    ASSERT_EQ(setup("--install-bridge machine --install-root /usr/lib/qorda").status, 0);
    // Snapshot of the first install, compared after a second install with the same root written
    // with a trailing slash.
    const std::set<std::string> first = written();
    const std::string firstText = readText(chromium(kMachine));
    ASSERT_EQ(setup("--install-bridge machine --install-root /usr/lib/qorda/").status, 0);
    EXPECT_EQ(written(), first);
    EXPECT_EQ(readText(chromium(kMachine)), firstText) << "a trailing slash makes no other path";

    // A host under a second install root, runnable by its owner only (mode 0700); the program
    // still accepts it.
    writeText(root() / "opt/qorda/qorda-bridge", "#!/bin/sh\n");
    fs::permissions(root() / "opt/qorda/qorda-bridge", fs::perms::owner_all);
    ASSERT_EQ(setup("--install-bridge machine --install-root /opt/qorda").status, 0);
    // Both manifests follow the new root; neither keeps the old path.
    EXPECT_EQ(parsed(chromium(kMachine)).value("path", ""), "/opt/qorda/qorda-bridge");
    EXPECT_EQ(parsed(firefox(kMachine)).value("path", ""), "/opt/qorda/qorda-bridge");

    EXPECT_EQ(setup("--uninstall-bridge machine").status, 0);
    // Removal when nothing is installed still exits with 0.
    EXPECT_EQ(setup("--uninstall-bridge machine").status, 0) << "removing what is gone succeeds";
    EXPECT_FALSE(fs::exists(chromium(kMachine)));
}

TEST_F(BridgeSetup, AMissingHostIsReportedAndNothingIsWritten) {
    const std::vector<std::string> roots = {"/usr/lib/nowhere", "/usr/lib"};  // absent; a folder, not a program
    // A folder at the spot where install root /usr/lib would find its host, so that case finds
    // something that is not a program.
    fs::create_directories(root() / "usr/lib/qorda-bridge");
    for (const std::string& installRoot : roots) {
        for (const Scope& scope : {kUser, kMachine}) {
            RunResult r = setup(std::string("--install-bridge ") + scope.name + " --install-root " + installRoot);
            // Exit status 1 marks a missing host, as against 2 for wrong usage.
            EXPECT_EQ(r.status, 1) << installRoot;
            // substr(1) drops the leading slash so that operator/ appends below root(). For
            // example "/usr/lib" becomes root()/usr/lib/qorda-bridge, the path the error message
            // must name.
            EXPECT_NE(r.err.find((root() / installRoot.substr(1) / "qorda-bridge").string()), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("--install-root"), std::string::npos) << r.err;
        }
    }
    // Neither scope got a manifest in any of the four runs. The folder made above is skipped by
    // written()'s prefix test and is a folder anyway.
    EXPECT_EQ(written(), std::set<std::string>{});
}

TEST_F(BridgeSetup, OffersTheInstalledExtensionToFirefoxForTheMachineOnly) {
    const fs::path extension = root() / "usr/share/qorda/bridge-extension/firefox/manifest.json";
    writeText(extension, "{}");
    // symlink_status does not follow the link, so even a link whose target is missing would count
    // as existing here.
    ASSERT_EQ(setup("--install-bridge user --install-root /usr/lib/qorda").status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / kFirefoxLink)));

    ASSERT_EQ(setup("--install-bridge machine --install-root /usr/lib/qorda").status, 0);
    ASSERT_TRUE(fs::is_symlink(root() / kFirefoxLink));
    // The target is absolute and has no scratch root in front, so inside the scratch folder it
    // points at the real system path. For that reason the checks look at the link itself.
    EXPECT_EQ(fs::read_symlink(root() / kFirefoxLink), "/usr/share/qorda/bridge-extension/firefox");
    ASSERT_EQ(setup("--install-bridge machine --install-root /usr/lib/qorda").status, 0);
    EXPECT_TRUE(fs::is_symlink(root() / kFirefoxLink)) << "installing again keeps the link";

    EXPECT_EQ(setup("--uninstall-bridge machine").status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / kFirefoxLink)));
    EXPECT_FALSE(fs::exists((root() / kFirefoxLink).parent_path())) << "the folder only held the link";
    // Removing the machine install leaves the user install from the start of this test in place.
    EXPECT_TRUE(fs::exists(chromium(kUser))) << "the user's installation is the user's";

    // An extension an administrator placed under the same name is not ours to remove.
    fs::create_directories(root() / kFirefoxLink);
    // Uninstall still succeeds and leaves the folder in place.
    EXPECT_EQ(setup("--uninstall-bridge machine").status, 0);
    EXPECT_TRUE(fs::is_directory(root() / kFirefoxLink));
}

TEST_F(BridgeSetup, RefusesWrongUsage) {
    // In order: no scope, an unknown scope, install together with uninstall, and bridge install
    // mixed with removal, control registration or --environment.
    const std::vector<std::string> refused = {
        "--install-bridge",
        "--install-bridge everyone",
        "--install-bridge user --uninstall-bridge user",
        "--install-bridge machine --uninstall",
        "--install-bridge machine --register-control libX.so",
        "--install-bridge machine --environment prod",
    };
    for (const std::string& arguments : refused) {
        RunResult r = setup(arguments);
        // Exit status 2 marks wrong usage, as against 1 for a failed install.
        EXPECT_EQ(r.status, 2) << arguments;
    }
    // Registration without the bridge takes no system root.
    RunResult r = sh(kSetup + " --system-root " + quoted(root().string()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(written(), std::set<std::string>{});
}

}  // namespace
}  // namespace packaging_tests
