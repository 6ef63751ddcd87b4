// qorda-setup: writes the suite's registry entries into the hives of $QORDA_MACHINE_DIR and
// $QORDA_USER_DIR, as the suite's Windows installer (and Windows itself) leaves them. Used by the
// package scripts, the demo's set-up and tests. Run with --help for its options.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/controls/control_module.h"
#include "tools/qorda-setup/bridge_install.h"
#include "platform/controls/hresult.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

#ifndef QORDA_SUITE_VERSION
#error "QORDA_SUITE_VERSION comes from the build"
#endif

namespace {

namespace reg = platform::registry;
namespace pc = platform::controls;

// The empty value name addresses this key's default value, which holds the command for opening
// HTML documents.
constexpr const char* kHtmlOpenCommandKey = "htmlfile\\shell\\open\\command";
// This machine-hive key holds the version, the install root and the optional environment and log
// entries; uninstall removes only three of them.
constexpr const char* kSuiteKey = "Software\\Orvalis";
constexpr const char* kInstalledProgramFolder = "/usr/lib/qorda";
constexpr const char* kInstalledExtensionFolder = "/usr/share/qorda/bridge-extension";

// The transfer programs (and the bridge host) are installed beside this tool in a build tree, and
// in their own folder in an installation.
std::string defaultInstallRoot(const char* program = "QordaBulkup") {
    // The program's own folder counts only when the named program is a regular file in it, as in a
    // build tree. Trailing slashes are cut, but a lone "/" is kept.
    std::string folder = platform::process::currentProgramFolder();
    struct stat st {};
    if (!folder.empty() && ::stat((folder + "/" + program).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return kInstalledProgramFolder;
}

void printHelp() {
    // The two %s take the built-in suite version and the default extension folder; %% prints a
    // literal percent sign.
    std::printf(
        "Usage: qorda-setup [OPTION]...\n"
        "Registers the suite's registry entries in the hives of this workstation\n"
        "(HKEY_LOCAL_MACHINE in $QORDA_MACHINE_DIR/registry.reg, default /etc/qorda).\n"
        "\n"
        "Always written:\n"
        "  HKCR \"htmlfile\\shell\\open\\command\" (default)  the command that opens HTML\n"
        "      documents, which the browser starter control runs with \" <URL>\" appended.\n"
        "      Default: the path of xdg-open found in PATH (\"xdg-open\" when none is).\n"
        "      No \"%%1\" is added: the command line is handed to the program as one\n"
        "      argument after its path, so a placeholder would reach xdg-open with the URL.\n"
        "  HKLM \"Software\\Orvalis\" \"FileVersion\" and \"Setup Version\"  the suite's version.\n"
        "\n"
        "Options:\n"
        "  --install-root DIR         HKLM \"Software\\Orvalis\" \"InstallRoot\": the folder of the\n"
        "                             suite's programs. Default: this tool's own folder when\n"
        "                             the upload program is there, else /usr/lib/qorda\n"
        "  --register-control MODULE  register the control module MODULE (a path; may be\n"
        "                             repeated), as qorda-regsvr does\n"
        "  --keep-existing            leave an HTML open command that is already registered\n"
        "  --browser-command COMMAND  register COMMAND as the HTML open command instead\n"
        "  --suite-version VERSION    the version to register (default %s)\n"
        "  --environment NAME         HKLM \"Software\\Orvalis\" \"system\": the platform\n"
        "                             environment (production, certification or other)\n"
        "  --setup-log PATH           HKLM \"Software\\Orvalis\" \"VlmMSI Log\": the\n"
        "                             installer's log file shown by the configuration checker\n"
        "  -h, --help                 show this help and exit\n"
        "\n"
        "qorda-setup --uninstall [--unregister-control MODULE]...\n"
        "  unregisters the listed control modules and removes \"InstallRoot\", \"FileVersion\"\n"
        "  and \"Setup Version\"; every other entry of the hives stays.\n"
        "\n"
        "qorda-setup --install-bridge SCOPE | --uninstall-bridge SCOPE [--install-root DIR]\n"
        "            [--system-root DIR] [--bridge-extension DIR]\n"
        "  installs (removes) the browser bridge for SCOPE, \"user\" or \"machine\": the native\n"
        "  messaging host manifests com.orvalis.qorda_bridge.json that name DIR/qorda-bridge\n"
        "  (default: this tool's folder when qorda-bridge is there, else /usr/lib/qorda) for\n"
        "    user:    ${XDG_CONFIG_HOME:-~/.config}/chromium/NativeMessagingHosts/ and\n"
        "             ~/.mozilla/native-messaging-hosts/\n"
        "    machine: /etc/chromium/native-messaging-hosts/ and\n"
        "             /usr/lib/mozilla/native-messaging-hosts/, and the link\n"
        "             /usr/lib/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/\n"
        "             qorda-bridge@orvalis to the extension's firefox/ folder when it is installed\n"
        "  --system-root DIR puts the machine folders under DIR (a package installed into a\n"
        "  root); --bridge-extension DIR names the installed extension (default\n"
        "  %s). The hives are not touched.\n"
        "\n"
        "Exit status: 0 done, 1 a hive, a module or the bridge's files failed (a line on\n"
        "standard error says which), "
        "2 wrong usage.\n",
        QORDA_SUITE_VERSION, kInstalledExtensionFolder);
}

// The browser opener's full path, as an installation records it.
std::string defaultBrowserCommand() {
    // This walks PATH from left to right and returns the first xdg-open that is a regular
    // executable file. Empty entries are skipped, not read as the current folder: "/a::/usr/bin"
    // checks /a/xdg-open, then /usr/bin/xdg-open.
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (!folder.empty()) {
            const std::string candidate = folder + "/xdg-open";
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        // The last entry has no colon after it, so find returns npos and the loop ends once that
        // entry has been checked.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // With no match, or no PATH at all, the bare name is registered.
    return "xdg-open";
}

// Loads the control module and runs its registration entry point. A bare name would make dlopen
// search the library path, so relative names are taken from the current folder.
bool runModuleEntry(const std::string& module, const char* entry) {
    // "libx.so" becomes "./libx.so", taken from the current folder; "lib/x.so" and absolute paths
    // are used as given.
    const std::string path = module.find('/') == std::string::npos ? "./" + module : module;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "qorda-setup: cannot load %s: %s\n", module.c_str(), dlerror());
        return false;
    }
    auto call = reinterpret_cast<pc::DllRegisterServerFn>(dlsym(handle, entry));
    // A missing entry point counts as E_FAIL so both failures share the path below, and the handle
    // is closed before the result is looked at.
    const pc::HRESULT result = call ? call() : pc::E_FAIL;
    dlclose(handle);
    if (!call || pc::FAILED(result)) {
        std::fprintf(stderr, "qorda-setup: %s in %s failed%s%s\n", entry, module.c_str(), call ? ": " : "",
                     call ? pc::describeHresult(result).c_str() : " (no such entry point)");
        return false;
    }
    return true;
}

int uninstall(const std::vector<std::string>& modules) {
    bool ok = true;
    // Every module is tried even after one fails; the && order keeps each call from being skipped.
    for (const std::string& module : modules) ok = runModuleEntry(module, "DllUnregisterServer") && ok;
    // A value is deleted only when it exists, so a second uninstall also succeeds.
    for (const char* name : {"InstallRoot", "FileVersion", "Setup Version"})
        if (reg::getValue(reg::Hive::LocalMachine, kSuiteKey, name))
            ok = reg::deleteValue(reg::Hive::LocalMachine, kSuiteKey, name) && ok;
    return ok ? 0 : 1;
}

std::optional<setup::BridgeScope> scopeNamed(std::string_view name) {
    if (name == "user") return setup::BridgeScope::User;
    if (name == "machine") return setup::BridgeScope::Machine;
    return std::nullopt;
}

// places arrives with home and configHome empty, and they are filled here. HOME is required only
// for user scope.
int runBridge(bool installing, setup::BridgeScope scope, setup::BridgePlaces places) {
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (scope == setup::BridgeScope::User && (!home || !*home)) {
        std::fprintf(stderr, "qorda-setup: HOME is not set: no user to install the bridge for\n");
        return 1;
    }
    places.home = home ? home : "";
    // An empty XDG_CONFIG_HOME counts as unset, so HOME=/home/u gives /home/u/.config.
    places.configHome = configHome && *configHome ? configHome : places.home + "/.config";
    const setup::BridgeReport report = installing ? setup::installBridge(scope, places)
                                                  : setup::uninstallBridge(scope, places);
    if (!report.ok) {
        std::fprintf(stderr, "qorda-setup: %s\n", report.error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> browserCommand, environment, setupLog, installRoot, bridgeScope, systemRoot,
        bridgeExtension;
    bool installingBridge = false;
    std::vector<std::string> registerModules, unregisterModules;
    bool keepExisting = false, uninstalling = false;
    std::string version = QORDA_SUITE_VERSION;
    // One pass reads all options; afterwards exactly one mode runs: bridge, uninstall or
    // registration.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            printHelp();
            return 0;
        }
        if (option == "--keep-existing" || option == "--uninstall") {
            (option == "--uninstall" ? uninstalling : keepExisting) = true;
            continue;
        }
        // Every other known option takes the next argument. An unknown option, or one with a value
        // that comes last in argv, exits 2.
        if (i + 1 >= argc ||
            (option != "--browser-command" && option != "--suite-version" && option != "--environment" &&
             option != "--setup-log" && option != "--install-root" && option != "--register-control" &&
             option != "--unregister-control" && option != "--install-bridge" && option != "--uninstall-bridge" &&
             option != "--system-root" && option != "--bridge-extension")) {
            std::fprintf(stderr, "qorda-setup: unknown option or missing value: %s (see --help)\n", argv[i]);
            return 2;
        }
        // Consuming the value with ++i makes the loop resume after it. A repeated option keeps its
        // last value, while the module lists grow.
        const std::string value = argv[++i];
        if (option == "--browser-command") browserCommand = value;
        else if (option == "--suite-version") version = value;
        else if (option == "--environment") environment = value;
        else if (option == "--install-root") installRoot = value;
        else if (option == "--register-control") registerModules.push_back(value);
        else if (option == "--unregister-control") unregisterModules.push_back(value);
        else if (option == "--system-root") systemRoot = value;
        else if (option == "--bridge-extension") bridgeExtension = value;
        else if (option == "--install-bridge" || option == "--uninstall-bridge") {
            // A second bridge option, even one in the other direction, or a scope other than user
            // or machine, is refused.
            if (bridgeScope || !scopeNamed(value)) {
                std::fprintf(stderr, "qorda-setup: %s takes user or machine, once (see --help)\n", argv[i - 1]);
                return 2;
            }
            bridgeScope = value;
            installingBridge = option == "--install-bridge";
        } else setupLog = value;
    }
    // Removal and registration do not mix: each run does one or the other.
    const bool registering = browserCommand || environment || setupLog || installRoot || keepExisting ||
                             !registerModules.empty() || version != QORDA_SUITE_VERSION;
    // The bridge is installed on its own: a user may run it without access to the machine hive.
    if (bridgeScope) {
        // A --suite-version is detected here only when it differs from the built-in version; one
        // that matches passes.
        if (browserCommand || environment || setupLog || keepExisting || uninstalling || !registerModules.empty() ||
            !unregisterModules.empty() || version != QORDA_SUITE_VERSION) {
            std::fprintf(stderr,
                         "qorda-setup: --install-bridge and --uninstall-bridge take only --install-root, "
                         "--system-root and --bridge-extension (see --help)\n");
            return 2;
        }
        // In this mode the default install root looks for qorda-bridge instead of the upload
        // program, and the home folders are left for runBridge to fill.
        return runBridge(
            installingBridge, *scopeNamed(*bridgeScope),
            {installRoot ? *installRoot : defaultInstallRoot("qorda-bridge"),
             bridgeExtension ? *bridgeExtension : kInstalledExtensionFolder, systemRoot.value_or(""), "", ""});
    }
    // These two options act only in bridge mode, which has already returned above.
    if (systemRoot || bridgeExtension) {
        std::fprintf(stderr, "qorda-setup: --system-root and --bridge-extension go with the bridge (see --help)\n");
        return 2;
    }
    if (!unregisterModules.empty() && !uninstalling) {
        std::fprintf(stderr, "qorda-setup: --unregister-control goes with --uninstall (see --help)\n");
        return 2;
    }
    if (uninstalling) {
        // registering covers any registration option, so --uninstall with any of them exits 2
        // before anything changes.
        if (registering) {
            std::fprintf(stderr, "qorda-setup: --uninstall takes only --unregister-control (see --help)\n");
            return 2;
        }
        return uninstall(unregisterModules);
    }

    bool written = true;
    // With --keep-existing, a registered command stays unless --browser-command is also given;
    // when none is registered, the default is written anyway.
    if (!keepExisting || browserCommand || !reg::getString(reg::Hive::ClassesRoot, kHtmlOpenCommandKey, ""))
        written = reg::setString(reg::Hive::ClassesRoot, kHtmlOpenCommandKey, "",
                                 browserCommand ? *browserCommand : defaultBrowserCommand());
    // Each write runs even after an earlier one failed, and "&& written" keeps that failure.
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "FileVersion", version) && written;
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "Setup Version", version) && written;
    if (environment) written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "system", *environment) && written;
    if (setupLog) written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "VlmMSI Log", *setupLog) && written;
    // InstallRoot is written on every registration run; by default it is derived from where the
    // upload program lies.
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "InstallRoot",
                             installRoot ? *installRoot : defaultInstallRoot()) &&
              written;
    // If any write failed, the run exits 1 before any module is registered.
    if (!written) {
        std::fprintf(stderr, "qorda-setup: cannot write %s\n", reg::hiveFilePath(reg::Hive::LocalMachine).c_str());
        return 1;
    }
    bool registered = true;
    // Each module is registered even after another fails, and any failure gives exit 1.
    for (const std::string& module : registerModules)
        registered = runModuleEntry(module, "DllRegisterServer") && registered;
    return registered ? 0 : 1;
}
