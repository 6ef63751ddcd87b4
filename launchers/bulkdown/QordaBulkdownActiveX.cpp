/*
 * Implements the download launcher control. Page calls arrive by dispatch id and land on members
 * that fill the download parameter file. Creating the control clears the file list, then
 * SetRequestedFileName adds names and SetDestinationDirectory records the folder. Every start
 * variant goes through start() into launchers::startTransfer, which refuses while a download runs.
 * GetStatus and the starts pass no log, so nothing here writes log lines.
 */
#include "launchers/bulkdown/QordaBulkdownActiveX.h"

#include "launchers/common/launch.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/profile/profile.h"
#include "transfer-common/parameter_file.h"

namespace pc = platform::controls;

namespace {

// Every member reads and writes this one download parameter file, fetched afresh on each call.
const transfer::ParameterFile& parameterFile() { return transfer::downloadParameterFile(); }

}  // namespace

// Registration data: the class id and names, the type library id with version 1.0, the dispatch
// and event interface ids, and a factory that creates a fresh control for each instance.
const pc::ControlClassInfo CQordaBulkdownActiveXCtrl::kClassInfo{
    pc::guidLiteral("{911BD5C8-C605-4F66-AD3D-F1665A694A74}"),
    "QordaBulkdownActiveX",
    "QORDABULKDOWNACTIVEX.QordaBulkdownActiveXCtrl.1",
    pc::guidLiteral("{47A5C70B-B42B-49CD-9042-B8B3C728906C}"),
    "QORDABULKDOWNACTIVEXLib",
    1,
    0,
    pc::guidLiteral("{2CDAF567-BE4A-4901-842A-D3DD7B62920E}"),
    "_DQordaBulkdownActiveX",
    pc::guidLiteral("{F7518D93-7A3F-4F4B-B9C0-B775C0D9EABD}"),
    "_DQordaBulkdownActiveXEvents",
    []() -> pc::Control* { return new CQordaBulkdownActiveXCtrl(); },
};

const pc::DispatchTable& CQordaBulkdownActiveXCtrl::dispatchTable() const {
    using C = CQordaBulkdownActiveXCtrl;
    // Built once and shared by every instance. The numbers are the dispatch ids callers use, so
    // renumbering changes what an existing caller reaches.
    static const pc::DispatchTable table = {
        pc::method(1, "SetRequestedFileName", &C::SetRequestedFileName),
        pc::method(2, "GetStatus", &C::GetStatus),
        pc::method(3, "StartDownload", &C::StartDownload),
        pc::method(4, "SetDestinationDirectory", &C::SetDestinationDirectory),
        pc::method(5, "IsDestinationDirectoryDefined", &C::IsDestinationDirectoryDefined),
        pc::method(6, "StartDownloadSSO", &C::StartDownloadSSO),
        pc::method(7, "StartDownloadSSOSilent", &C::StartDownloadSSOSilent),
    };
    return table;
}

CQordaBulkdownActiveXCtrl::CQordaBulkdownActiveXCtrl() {
    // A null key and value delete the whole file-list section, so names left by an earlier page do
    // not join this download.
    platform::profile::WritePrivateProfileString(transfer::kSectionFileList, nullptr, nullptr,
                                                 parameterFile().path.c_str());
}

// Each name becomes a key with an empty value. A repeated name lands on the same key, and null or
// empty names are ignored.
void CQordaBulkdownActiveXCtrl::SetRequestedFileName(BStr aFileName) {
    // The name exactly as the page gave it, not escaped; nobody reads this list back.
    if (aFileName && !aFileName->empty())
        platform::profile::WritePrivateProfileString(transfer::kSectionFileList, aFileName->c_str(), "",
                                                     parameterFile().path.c_str());
}

// With a null log the status is derived exactly as for uploads but nothing is recorded.
int16_t CQordaBulkdownActiveXCtrl::GetStatus() {
    return launchers::queryStatus(launchers::kDownloadProgram, parameterFile(), nullptr);
}

void CQordaBulkdownActiveXCtrl::SetDestinationDirectory(BStr aDestDir) {
    // A null argument stores an empty string rather than nullopt, so a later start still checks
    // that DestinationDir reads back as "".
    destinationDir_ = aDestDir ? *aDestDir : std::string();
    // The write's result is not checked here; start() has startTransfer read the value back
    // instead.
    transfer::writeParameter(parameterFile(), "DestinationDir", destinationDir_->c_str());
}

int16_t CQordaBulkdownActiveXCtrl::IsDestinationDirectoryDefined() {
    // Read with room for 4 characters. A folder rooted on a drive ("C:...") is one that begins
    // with a single "/"; "//server/share" and relative names are not.
    const std::string folder = transfer::readParameter(parameterFile(), "DestinationDir", 3);
    // Examples: "/data" gives 1 and "/" gives 1 (size below 2). "//srv/x", "data" and "" give 0.
    return (!folder.empty() && folder[0] == '/' && (folder.size() < 2 || folder[1] != '/')) ? 1 : 0;
}

int16_t CQordaBulkdownActiveXCtrl::start(BStr urlAuthentication, BStr urlAuthorization, BStr token, BStr language,
                                         bool silent) {
    // The request carries what startTransfer writes into the parameter file and the token, which
    // goes only to the command line.
    launchers::StartRequest request;
    request.urlAuthentication = std::move(urlAuthentication);
    request.urlAuthorization = std::move(urlAuthorization);
    request.token = std::move(token);
    request.language = std::move(language);
    // Downloads are never started in resume mode.
    request.resume = false;
    request.silent = silent;
    // Only when this instance has set a destination. Otherwise whatever DestinationDir the file
    // holds goes unchecked.
    if (destinationDir_) request.writtenBefore.emplace_back("DestinationDir", *destinationDir_);
    return launchers::startTransfer(launchers::kDownloadProgram, parameterFile(), request, nullptr);
}

int16_t CQordaBulkdownActiveXCtrl::StartDownload(BStr anUrl, BStr aToken, BStr aLanguage) {
    // One URL serves for both authentication and authorization. It is copied, not moved, because
    // it is passed twice.
    return start(anUrl, anUrl, std::move(aToken), std::move(aLanguage), false);
}

int16_t CQordaBulkdownActiveXCtrl::StartDownloadSSO(BStr anUrlAuthentication, BStr anUrlAuthorization, BStr aToken,
                                                    BStr aLanguage) {
    // The SSO form takes separate authentication and authorization URLs; otherwise it matches
    // StartDownload.
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 false);
}

int16_t CQordaBulkdownActiveXCtrl::StartDownloadSSOSilent(BStr anUrlAuthentication, BStr anUrlAuthorization,
                                                          BStr aToken, BStr aLanguage) {
    // Identical to StartDownloadSSO except that SilentMode is written as "YES".
    return start(std::move(anUrlAuthentication), std::move(anUrlAuthorization), std::move(aToken), std::move(aLanguage),
                 true);
}

namespace {
// The only class this module registers.
const pc::ControlClassInfo kClasses[] = {CQordaBulkdownActiveXCtrl::kClassInfo};
}

QORDA_CONTROL_MODULE(kClasses)
