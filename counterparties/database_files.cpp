/*
 * Names the database kinds and tells whether a folder holds the files of an LZV or an RFT
 * database. Each path is built from the folder after WithTrailingSeparator has added a trailing
 * "/".
 */
#include "counterparties/database_files.h"

#include <filesystem>
#include <system_error>

namespace counterparties {

std::string_view DatabaseTypeName(int kind) {
    switch (kind) {
    case kLZVDatabase: return "Orvalis";
    case kRFTDatabase: return "MT101";
    default: return {};
    }
}

std::string WithTrailingSeparator(std::string folder) {
    // An empty folder becomes "/", so paths built from it are rooted.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool FileExists(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status target = fs::status(path, error);
    // status follows links. When the target cannot be reached, exists is false, and
    // symlink_status, which does not follow the link, then decides whether a dangling link is
    // there.
    if (fs::exists(target)) return !fs::is_directory(target);
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool HasLZVDatabase(const std::string& folder) {
    std::string base = WithTrailingSeparator(folder);
    return FileExists(base + std::string(kLZVCounterpartiesFile)) && FileExists(base + std::string(kLZVBankFile));
}

bool HasRFTDatabase(const std::string& folder) {
    return FileExists(WithTrailingSeparator(folder) + std::string(kRFTCounterpartiesFile));
}

}  // namespace counterparties
