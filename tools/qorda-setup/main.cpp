// qorda-setup: writes the suite's registry entries into the hives of $QORDA_MACHINE_DIR and
// $QORDA_USER_DIR, as the suite's Windows installer (and Windows itself) leaves them. Used by the
// demo's set-up and by tests. Run with --help for its options.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/process/process.h"
#include "platform/registry/registry.h"

#ifndef QORDA_SUITE_VERSION
#error "QORDA_SUITE_VERSION comes from the build"
#endif

namespace {

namespace reg = platform::registry;

constexpr const char* kHtmlOpenCommandKey = "htmlfile\\shell\\open\\command";
constexpr const char* kSuiteKey = "Software\\Orvalis";
constexpr const char* kInstalledProgramFolder = "/usr/lib/qorda";

// The transfer programs are installed beside this tool in a build tree, and in their own folder
// in an installation.
std::string defaultInstallRoot() {
    std::string folder = platform::process::currentProgramFolder();
    struct stat st {};
    if (!folder.empty() && ::stat((folder + "/QordaBulkup").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return kInstalledProgramFolder;
}

void printHelp() {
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
        "  --browser-command COMMAND  register COMMAND as the HTML open command instead\n"
        "  --suite-version VERSION    the version to register (default %s)\n"
        "  --environment NAME         HKLM \"Software\\Orvalis\" \"system\": the platform\n"
        "                             environment (production, certification or other)\n"
        "  --setup-log PATH           HKLM \"Software\\Orvalis\" \"VlmMSI Log\": the\n"
        "                             installer's log file shown by the configuration checker\n"
        "  --install-root FOLDER      HKLM \"Software\\Orvalis\" \"InstallRoot\": the folder of the\n"
        "                             transfer programs that the launchers start. Default: this\n"
        "                             tool's own folder when the upload program is there, else\n"
        "                             %s\n"
        "  -h, --help                 show this help and exit\n"
        "\n"
        "Exit status: 0 registered, 1 a hive could not be written, 2 wrong usage.\n",
        QORDA_SUITE_VERSION, kInstalledProgramFolder);
}

// The browser opener's full path, as an installation records it.
std::string defaultBrowserCommand() {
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
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return "xdg-open";
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> browserCommand, environment, setupLog, installRoot;
    std::string version = QORDA_SUITE_VERSION;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "-h" || option == "--help") {
            printHelp();
            return 0;
        }
        if (i + 1 >= argc || (option != "--browser-command" && option != "--suite-version" &&
                              option != "--environment" && option != "--setup-log" &&
                              option != "--install-root")) {
            std::fprintf(stderr, "qorda-setup: unknown option or missing value: %s (see --help)\n", argv[i]);
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--browser-command") browserCommand = value;
        else if (option == "--suite-version") version = value;
        else if (option == "--environment") environment = value;
        else if (option == "--install-root") installRoot = value;
        else setupLog = value;
    }

    bool written = reg::setString(reg::Hive::ClassesRoot, kHtmlOpenCommandKey, "",
                                  browserCommand ? *browserCommand : defaultBrowserCommand());
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "FileVersion", version) && written;
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "Setup Version", version) && written;
    written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "InstallRoot",
                             installRoot ? *installRoot : defaultInstallRoot()) && written;
    if (environment)
        written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "system", *environment) && written;
    if (setupLog)
        written = reg::setString(reg::Hive::LocalMachine, kSuiteKey, "VlmMSI Log", *setupLog) && written;
    if (!written) {
        std::fprintf(stderr, "qorda-setup: cannot write %s\n", reg::hiveFilePath(reg::Hive::LocalMachine).c_str());
        return 1;
    }
    return 0;
}
