// The browser starter control: opens a URL with the workstation's registered HTML browser, then
// ends the process that hosts the page.
#pragma once

#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

class CWebkickActiveXCtrl : public platform::controls::Control {
public:
    // Never returns: the hosting process ends with exit code 0.
    [[noreturn]] void StartBrowser(BStr anUrl);

    const platform::controls::DispatchTable& dispatchTable() const override;

    static const platform::controls::ControlClassInfo kClassInfo;
};
