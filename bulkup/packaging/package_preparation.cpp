// pairWithMetadata and preparePackage: what the upload worker calls before initialising.
#include <cstdio>
#include <string>
#include <vector>

#include "bulkup/packaging/member_names.h"
#include "bulkup/packaging/upload_packaging.h"
#include "platform/files/work_files.h"
#include "transfer-common/temp_folder.h"

namespace bulkup {

// Each data file is followed at once by its metadata entry, so data files sit at even indexes; the
// placeholder keeps that pairing for files without metadata.
std::vector<std::string> pairWithMetadata(const transfer::ParameterFile& parameters,
                                          const std::vector<std::string>& files) {
    std::vector<std::string> paired;
    paired.reserve(files.size() * 2);
    for (const std::string& file : files) {
        paired.push_back(file);
        auto metadata = transfer::readMetadataPath(parameters, file);
        paired.push_back(metadata ? std::move(*metadata) : std::string(kEmptyMetadataPlaceholder));
    }
    return paired;
}

// The form for callers that need only the result code.
int preparePackage(std::vector<std::string>& pairedList, std::string& packagePath) {
    PreparationDetail detail;
    return preparePackage(pairedList, packagePath, detail);
}

int preparePackage(std::vector<std::string>& pairedList, std::string& packagePath, PreparationDetail& detail) {
    // Both outputs are reset first, so a failure leaves an empty path and no values from an
    // earlier call remain in detail.
    packagePath.clear();
    detail = PreparationDetail{};

    const auto archive = transfer::temporaryFileName();
    if (!archive) {
        detail.noTemporaryName = true;
        return kPackageFailed;
    }

    int result = kPackagePrepared;
    // The check stops at the first entry with a negative size; placeholders are skipped because
    // they are not files.
    for (const std::string& entry : pairedList) {
        if (!isPlaceholder(entry) && platform::files::regularFileSize(entry) < 0) {
            detail.missingFile = entry;
            result = kPackageFileMissing;
            break;
        }
    }
    // Each step runs only while the earlier ones succeeded, and the failing step's own code is
    // kept in detail.
    if (result == kPackagePrepared) {
        detail.archiveResult = writeArchive(*archive, pairedList);
        if (detail.archiveResult < 0) result = kPackageFailed;
    }
    if (result == kPackagePrepared) {
        detail.compressResult = compressArchive(*archive, packagePath);
        if (detail.compressResult != kCompressed) result = kPackageFailed;
    }

    // Runs on every path once a name was obtained, even when no archive was written; the package
    // is a separate file and stays.
    std::remove(archive->c_str());
    return result;
}

}  // namespace bulkup
