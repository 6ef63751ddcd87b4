// The upload launcher control: records an upload's parameters in "Bulkup.ini", checks the installed
// upload program's signature, starts it with the page's token and reports its state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

class CQordaBulkupActiveXCtrl : public platform::controls::Control {
public:
    CQordaBulkupActiveXCtrl() = default;

    int16_t GetStatus();
    int16_t StartUpload(BStr anUrl, BStr aToken, BStr aLanguage);
    int16_t ResumeUpload(BStr anUrl, BStr aToken, BStr aLanguage);
    int16_t SetMetaData(BStr theFileName, BStr theMetaData);
    int16_t StartUploadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);
    int16_t ResumeUploadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);
    int16_t StartUploadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);
    int16_t ResumeUploadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken, BStr aLanguage);
    void SetFile(BStr aFileName);
    void SetPostAction(int32_t postAction);

    const platform::controls::DispatchTable& dispatchTable() const override;

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    int16_t start(BStr urlAuthentication, BStr urlAuthorization, BStr token, BStr language, bool resume, bool silent);

    int32_t postActionValue_ = 0;
};
