/*
 * Carries out the after-upload steps on a paired list of data and metadata entries.
 * postUploadAction reads the chosen action, then deletes or renames each data file, building
 * rename targets with savedFileName from one local time. deleteMetadataFiles looks up and deletes
 * the metadata file of every entry. Failed deletes and renames in postUploadAction are logged and
 * the loop goes on.
 */
#include "bulkup/program/post_upload.h"

#include "platform/files/file_moves.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/session/log_text.h"

#include <cerrno>
#include <cstring>

namespace bulkup {
namespace {

using transfer::session::format;
using transfer::session::logPlain;

// Rounds up, so an odd-length list still counts its last data file: 5 entries give 3.
std::size_t dataFileCount(const std::vector<std::string>& pairedList) { return (pairedList.size() + 1) / 2; }

}  // namespace

std::string savedFileName(const std::string& path, const std::tm& localTime) {
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // A path without a slash gets an empty folder, so the result is a bare name.
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    return folder +
           format("%.4d%.2d%.2d_%.2d%.2d_%s", localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                  localTime.tm_hour, localTime.tm_min, name.c_str()) +
           ".SAV";
}

void postUploadAction(const transfer::ParameterFile& parameters, const std::vector<std::string>& pairedList,
                      std::time_t now) {
    int action = transfer::readPostActionValue(parameters);
    // Any other value ends here, with nothing logged.
    if (action != kPostActionDelete && action != kPostActionRename) return;
    std::size_t count = dataFileCount(pairedList);
    if (count > 0)
        logPlain("%s%zu File(s), FileName details: ", action == kPostActionDelete ? "Deleting " : "Renaming ", count);
    // The time is converted once, so every file renamed in one call carries the same prefix.
    std::tm local{};
    localtime_r(&now, &local);
    // Steps by two so only data files are touched; the metadata entries at odd indexes are left to
    // deleteMetadataFiles.
    for (std::size_t i = 0; i < pairedList.size(); i += 2) {
        const std::string& file = pairedList[i];
        transfer::diag::writeLine(file.c_str());
        if (action == kPostActionDelete) {
            if (int error = platform::files::deleteFile(file))
                logPlain("Deleting %s failed: error %d (%s)", file.c_str(), error, std::strerror(error));
        } else {
            std::string saved = savedFileName(file, local);
            if (int error = platform::files::renameWithoutReplacing(file, saved))
                logPlain("Renaming %s to %s failed: error %d (%s); the file keeps its name", file.c_str(),
                         saved.c_str(), error, std::strerror(error));
        }
    }
}

void deleteMetadataFiles(const transfer::ParameterFile& parameters, const std::vector<std::string>& pairedList) {
    // Every entry is looked up, data and metadata alike; an empty metadata path is skipped and a
    // failed delete is not reported.
    for (const std::string& entry : pairedList) {
        std::optional<std::string> metadata = transfer::readMetadataPath(parameters, entry);
        if (metadata && !metadata->empty()) platform::files::deleteFile(*metadata);
    }
}

}  // namespace bulkup
