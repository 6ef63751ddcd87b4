// The download launcher control: records a download's parameters and destination folder in
// "Bulkdown.ini", checks the installed download program's signature, starts it with the page's
// token and reports its state. It keeps no log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

class CQordaBulkdownActiveXCtrl : public platform::controls::Control {
public:
    // Empties the request list: every page that creates the control starts afresh.
    CQordaBulkdownActiveXCtrl();

    void SetRequestedFileName(BStr aFileName);
    int16_t GetStatus();
    int16_t StartDownload(BStr anUrl, BStr aToken, BStr aLanguage);
    void SetDestinationDirectory(BStr aDestDir);
    int16_t IsDestinationDirectoryDefined();
    int16_t StartDownloadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);
    int16_t StartDownloadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);

    const platform::controls::DispatchTable& dispatchTable() const override;

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    int16_t start(BStr urlAuthentication, BStr urlAuthorization, BStr token, BStr language, bool silent);

    // The destination this control last set, checked again at the start.
    std::optional<std::string> destinationDir_;
};
