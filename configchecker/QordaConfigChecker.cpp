/*
 * Implements the checker as a scriptable control. kClassInfo carries its identifiers and a
 * factory, dispatchTable maps each dispatch id and name to a member, and QORDA_CONTROL_MODULE
 * exports the class list. Most members answer from one source: the registry through the
 * workstation_facts helpers, the platform's system and workstation queries, or the file system.
 * Each member returns a string or a 32-bit integer.
 */
#include "configchecker/QordaConfigChecker.h"

#include <filesystem>

#include "configchecker/workstation_facts.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/process/process.h"
#include "platform/system/system_info.h"
#include "platform/workstation/workstation.h"

namespace pc = platform::controls;
namespace reg = platform::registry;
namespace ws = platform::workstation;

namespace {

// The library whose presence stands for strong encryption: the system's TLS library, as
// "rsaenh.dll" (the enhanced cryptographic provider) stands for it on Windows.
constexpr const char* kHighEncryptionLibrary = "libssl.so.3";

}  // namespace

const pc::ControlClassInfo CQordaConfigCheckerCtrl::kClassInfo{
    pc::guidLiteral("{5272BDA7-9DD8-4B90-8401-FE396E78CC98}"),
    "QordaConfigChecker",
    "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1",
    pc::guidLiteral("{E51659AF-85C3-4C33-9128-9A4D2B26B516}"),
    "QORDACONFIGCHECKERLib",
    1,
    0,
    pc::guidLiteral("{B55A2663-2961-4F2C-A9F4-B2CE5E80C833}"),
    "_DQordaConfigChecker",
    pc::guidLiteral("{D18314DE-8350-4536-B22C-48466D4E21F4}"),
    "_DQordaConfigCheckerEvents",
    []() -> pc::Control* { return new CQordaConfigCheckerCtrl(); },
};

const pc::DispatchTable& CQordaConfigCheckerCtrl::dispatchTable() const {
    using C = CQordaConfigCheckerCtrl;
    // The table is built once, on first call, and shared by all instances. Callers reach members
    // by these ids and names, so renumbering changes what an existing id calls.
    static const pc::DispatchTable table = {
        pc::method(1, "MSIPackageFileVersion", &C::MSIPackageFileVersion),
        pc::method(2, "GetOSVersion", &C::GetOSVersion),
        pc::method(3, "GetBrowserName", &C::GetBrowserName),
        pc::method(4, "GetSPVersion", &C::GetSPVersion),
        pc::method(5, "GetScrWidth", &C::GetScrWidth),
        pc::method(6, "GetScrHeight", &C::GetScrHeight),
        pc::method(7, "GetColorDepth", &C::GetColorDepth),
        pc::method(8, "GetPhysMem", &C::GetPhysMem),
        pc::method(9, "GetMSIVersion", &C::GetMSIVersion),
        pc::method(10, "GetLogContent", &C::GetLogContent),
        pc::method(11, "CheckEnvironment", &C::CheckEnvironment),
        pc::method(12, "GetBrowserVersion", &C::GetBrowserVersion),
        pc::method(13, "GetBrowserSP", &C::GetBrowserSP),
        pc::method(14, "IsBrowserHighEncrypt", &C::IsBrowserHighEncrypt),
        pc::method(15, "GetBrowserPlugins", &C::GetBrowserPlugins),
        pc::method(16, "GetBrowserPluginsNames", &C::GetBrowserPluginsNames),
        pc::method(17, "GetBrowserPluginVersion", &C::GetBrowserPluginVersion),
    };
    return table;
}

std::string CQordaConfigCheckerCtrl::MSIPackageFileVersion() {
    std::string version;
    configchecker::readRegistryString(reg::Hive::LocalMachine, configchecker::kSuiteKey, "FileVersion", version);
    return version;
}

int32_t CQordaConfigCheckerCtrl::GetOSVersion() {
    const platform::system::Version version = platform::system::systemVersion();
    // Example: version 6.1 gives 601.
    return version.major * 100 + version.minor;
}

std::string CQordaConfigCheckerCtrl::GetBrowserName() {
    const std::string path = platform::process::currentProgramPath();
    // Returns the text after the last '/', or the whole path when it has none: "/usr/bin/app"
    // gives "app".
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t CQordaConfigCheckerCtrl::GetSPVersion() {
    // Linux has no service packs.
    return 0;
}

int32_t CQordaConfigCheckerCtrl::GetScrWidth() {
    // Gives 0 when the platform reports no primary screen; the height and depth below follow the
    // same rule.
    auto screen = ws::primaryScreen();
    return screen ? screen->width : 0;
}

int32_t CQordaConfigCheckerCtrl::GetScrHeight() {
    auto screen = ws::primaryScreen();
    return screen ? screen->height : 0;
}

int32_t CQordaConfigCheckerCtrl::GetColorDepth() {
    auto screen = ws::primaryScreen();
    return screen ? screen->depth : 0;
}

// Example: 16 GiB is 17179869184 bytes, which shifted right by 20 gives 16384.
int32_t CQordaConfigCheckerCtrl::GetPhysMem() {
    // Mebibytes, low 32 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(ws::physicalMemoryBytes() >> 20));
}

std::string CQordaConfigCheckerCtrl::GetMSIVersion() {
    std::string version;
    configchecker::readRegistryString(reg::Hive::LocalMachine, configchecker::kSuiteKey, "Setup Version", version);
    return version;
}

std::string CQordaConfigCheckerCtrl::GetLogContent() { return configchecker::installerLogContent(); }

// An absent or empty argument gives 0 without reading the registry.
int32_t CQordaConfigCheckerCtrl::CheckEnvironment(BStr Env) { return configchecker::checkEnvironment(Env); }

// Both members read the same version text and split it at its first "(": "9.11 (x)" gives "9.11 "
// here, trailing space kept, and "(x)" from GetBrowserSP.
std::string CQordaConfigCheckerCtrl::GetBrowserVersion() {
    return configchecker::versionBeforeParenthesis(configchecker::browserVersionText());
}

std::string CQordaConfigCheckerCtrl::GetBrowserSP() {
    return configchecker::versionFromParenthesis(configchecker::browserVersionText());
}

// The error_code overload makes a path that cannot be checked count as no library instead of
// throwing.
int32_t CQordaConfigCheckerCtrl::IsBrowserHighEncrypt() {
    std::error_code ec;
    return std::filesystem::exists(ws::systemLibraryFolder() + kHighEncryptionLibrary, ec) ? 1 : 0;
}

// Joins the default values of each add-in's InprocServer32 subkey; GetBrowserPluginsNames below
// reads the add-in class keys themselves.
std::string CQordaConfigCheckerCtrl::GetBrowserPlugins() {
    return configchecker::joinedAddInValues("\\InprocServer32");
}

std::string CQordaConfigCheckerCtrl::GetBrowserPluginsNames() { return configchecker::joinedAddInValues(""); }

std::string CQordaConfigCheckerCtrl::GetBrowserPluginVersion(BStr plugInDllName) {
    // No argument, or a module without a readable version, gives an empty string.
    if (!plugInDllName) return {};
    return ws::moduleFileVersion(*plugInDllName).value_or("");
}

namespace {
// The module registers only this one class.
const pc::ControlClassInfo kClasses[] = {CQordaConfigCheckerCtrl::kClassInfo};
}

QORDA_CONTROL_MODULE(kClasses)
