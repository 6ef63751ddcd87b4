// The configuration checker control: answers a page's questions about the workstation (suite
// version and installer log, environment, system version, screen, memory, browser and add-ins).
// Every answer comes from the registry, the file system or the system; nothing is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

class CQordaConfigCheckerCtrl : public platform::controls::Control {
public:
    std::string MSIPackageFileVersion();
    int32_t GetOSVersion();
    std::string GetBrowserName();
    int32_t GetSPVersion();
    int32_t GetScrWidth();
    int32_t GetScrHeight();
    int32_t GetColorDepth();
    int32_t GetPhysMem();
    std::string GetMSIVersion();
    std::string GetLogContent();
    int32_t CheckEnvironment(BStr Env);
    std::string GetBrowserVersion();
    std::string GetBrowserSP();
    int32_t IsBrowserHighEncrypt();
    std::string GetBrowserPlugins();
    std::string GetBrowserPluginsNames();
    std::string GetBrowserPluginVersion(BStr plugInDllName);

    const platform::controls::DispatchTable& dispatchTable() const override;

    static const platform::controls::ControlClassInfo kClassInfo;
};
