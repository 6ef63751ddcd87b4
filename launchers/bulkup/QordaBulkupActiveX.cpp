/*
 * Implements the upload launcher control, which fills the upload parameter file and starts the
 * upload program through launchers::startTransfer. SetFile replaces the file list with one escaped
 * name. SetMetaData writes metadata to a temporary file and records its path under the file's
 * name. SetPostAction only stores a value; each start writes it as PostActionValue and has
 * startTransfer read it back. The six start methods differ only in their resume and silent flags.
 * Status and start calls are logged to BulkupActiveX.log when a log folder is configured.
 */
#include "launchers/bulkup/QordaBulkupActiveX.h"

#include <cstdio>

#include "launchers/common/control_log.h"
#include "launchers/common/launch.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/profile/profile.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/temp_folder.h"

namespace pc = platform::controls;

namespace {

// Joined to the configured log folder by ControlLog; no folder means no log.
constexpr const char* kLogFileName = "BulkupActiveX.log";

// Every member works on this one upload parameter file.
const transfer::ParameterFile& parameterFile() { return transfer::uploadParameterFile(); }

}  // namespace

const pc::ControlClassInfo CQordaBulkupActiveXCtrl::kClassInfo{
    pc::guidLiteral("{841736FB-0A9B-42AA-A93B-2F2815B0C7D0}"),
    "QordaBulkupActiveX",
    "QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1",
    pc::guidLiteral("{C10B532C-F992-4422-A21D-5D04D389AD8F}"),
    "QORDABULKUPACTIVEXLib",
    1,
    0,
    pc::guidLiteral("{D858A7C0-F016-4FFF-A6D1-91C55CA3ED94}"),
    "_DQordaBulkupActiveX",
    pc::guidLiteral("{38BAC3AA-B68E-463E-929C-1F90E51801F3}"),
    "_DQordaBulkupActiveXEvents",
    []() -> pc::Control* { return new CQordaBulkupActiveXCtrl(); },
};

const pc::DispatchTable& CQordaBulkupActiveXCtrl::dispatchTable() const {
    using C = CQordaBulkupActiveXCtrl;
    // SetPostAction is marked NotDescribed: it can be dispatched, but it is left out of the type
    // library description.
    static const pc::DispatchTable table = {
        pc::method(1, "GetStatus", &C::GetStatus),
        pc::method(2, "StartUpload", &C::StartUpload),
        pc::method(3, "ResumeUpload", &C::ResumeUpload),
        pc::method(4, "SetMetaData", &C::SetMetaData),
        pc::method(5, "StartUploadSSO", &C::StartUploadSSO),
        pc::method(6, "ResumeUploadSSO", &C::ResumeUploadSSO),
        pc::method(7, "StartUploadSSOSilent", &C::StartUploadSSOSilent),
        pc::method(8, "ResumeUploadSSOSilent", &C::ResumeUploadSSOSilent),
        pc::method(9, "SetFile", &C::SetFile),
        pc::method(10, "SetPostAction", &C::SetPostAction, pc::TypeLibrary::NotDescribed),
    };
    return table;
}

int16_t CQordaBulkupActiveXCtrl::GetStatus() {
    // The log path is looked up again on every call, so a folder configured later takes effect at
    // once.
    launchers::ControlLog log(kLogFileName);
    return launchers::queryStatus(launchers::kUploadProgram, parameterFile(), &log);
}

int16_t CQordaBulkupActiveXCtrl::start(BStr urlAuthentication, BStr urlAuthorization, BStr token, BStr language,
                                       bool resume, bool silent) {
    launchers::ControlLog log(kLogFileName);
    // Written on every start call, also when the start is then refused.
    char postAction[16];
    // Any int32 fits: "-2147483648" is 11 characters plus the terminator, within 16.
    std::snprintf(postAction, sizeof postAction, "%d", postActionValue_);
    // The result is not checked here. The writtenBefore entry below makes startTransfer read the
    // value back before starting anything.
    transfer::writeParameter(parameterFile(), "PostActionValue", postAction);

    launchers::StartRequest request;
    // Holds the same text that was just written, so a value that did not persist fails the start.
    request.writtenBefore.emplace_back("PostActionValue", postAction);
    request.urlAuthentication = std::move(urlAuthentication);
    request.urlAuthorization = std::move(urlAuthorization);
    request.token = std::move(token);
    request.language = std::move(language);
    request.resume = resume;
    request.silent = silent;
    return launchers::startTransfer(launchers::kUploadProgram, parameterFile(), request, &log);
}

int16_t CQordaBulkupActiveXCtrl::StartUpload(BStr anUrl, BStr aToken, BStr aLanguage) {
    // Same URL for both roles, copied since it is passed twice. Start: resume false, silent false.
    return start(anUrl, anUrl, std::move(aToken), std::move(aLanguage), false, false);
}

int16_t CQordaBulkupActiveXCtrl::ResumeUpload(BStr anUrl, BStr aToken, BStr aLanguage) {
    // As StartUpload but with ResumeMode "YES".
    return start(anUrl, anUrl, std::move(aToken), std::move(aLanguage), true, false);
}

int16_t CQordaBulkupActiveXCtrl::StartUploadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken,
                                                BStr aLanguage) {
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 false, false);
}

int16_t CQordaBulkupActiveXCtrl::ResumeUploadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken,
                                                 BStr aLanguage) {
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 true, false);
}

int16_t CQordaBulkupActiveXCtrl::StartUploadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken,
                                                      BStr aLanguage) {
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 false, true);
}

int16_t CQordaBulkupActiveXCtrl::ResumeUploadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken,
                                                       BStr aLanguage) {
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 true, true);
}

int16_t CQordaBulkupActiveXCtrl::SetMetaData(BStr theFileName, BStr theMetaData) {
    // -1 only for a missing argument; empty strings go on and produce an empty metadata file.
    if (!theFileName || !theMetaData) return -1;
    auto metadataPath = transfer::temporaryFileName();  // "vlm<hex>.tmp" in the temporary folder
    // -2 when no temporary name could be made; nothing is written then.
    if (!metadataPath) return -2;
    std::FILE* out = std::fopen(metadataPath->c_str(), "w");
    // Counts as written only when every byte went out. An empty text writes zero bytes and passes.
    bool written = out && std::fwrite(theMetaData->data(), 1, theMetaData->size(), out) == theMetaData->size();
    // Buffered data may fail to reach the file only at close, so a failing fclose also counts as
    // unwritten.
    if (out && std::fclose(out) != 0) written = false;
    if (!written) {
        std::remove(metadataPath->c_str());  // no entry names it, so nobody else would delete it
        return -2;
    }
    // The key is the escaped file name and the value the escaped temporary path; a second call for
    // the same name replaces the entry.
    platform::profile::WritePrivateProfileString(
        transfer::kSectionMetaFileList, transfer::escapePath(*theFileName).c_str(),
        transfer::escapePath(*metadataPath).c_str(), parameterFile().path.c_str());
    // 0 only after the metadata file was fully written and its entry recorded.
    return 0;
}

void CQordaBulkupActiveXCtrl::SetFile(BStr aFileName) {
    // Deletes the whole section, then writes the one escaped entry.
    platform::profile::WritePrivateProfileString(transfer::kSectionFileList, nullptr, nullptr,
                                                 parameterFile().path.c_str());
    // A null or empty name leaves the list empty.
    if (aFileName && !aFileName->empty())
        platform::profile::WritePrivateProfileString(
            transfer::kSectionFileList, transfer::escapePath(*aFileName).c_str(), "", parameterFile().path.c_str());
}

// Only stored; nothing reaches the parameter file until the next start call.
void CQordaBulkupActiveXCtrl::SetPostAction(int32_t postAction) { postActionValue_ = postAction; }

namespace {
const pc::ControlClassInfo kClasses[] = {CQordaBulkupActiveXCtrl::kClassInfo};
}

QORDA_CONTROL_MODULE(kClasses)
