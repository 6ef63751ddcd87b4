#include "transfer-common/temp_folder.h"

#include "platform/files/temp_files.h"
#include "platform/registry/registry.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace transfer {

namespace {

namespace fs = std::filesystem;

constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The user's folder given by the first Shell Folders value that exists; "personal" defaults to
// the home folder, as the system drive is the default on Windows.
std::optional<std::string> shellFolder() {
    for (const char* name : {"Local Settings", "AppData", "personal"}) {
        auto value = platform::registry::getString(platform::registry::Hive::CurrentUser, kShellFoldersKey, name);
        if (value && !value->empty()) return value;
    }
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> temporaryFolder() {
    const std::string system = platform::files::systemTempPath();
    if (system.empty()) return std::nullopt;  // a temporary folder that is not the user's own: nothing is written
    if (isFolder(system)) return system;

    std::optional<std::string> base = shellFolder();
    if (!base) return std::nullopt;
    while (base->size() > 1 && base->back() == '/') base->pop_back();
    std::string folder = (*base == "/" ? std::string() : *base) + "/Temp/";
    std::error_code error;
    fs::create_directory(folder, error);
    if (!isFolder(folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> temporaryFileName() {
    const std::optional<std::string> folder = temporaryFolder();
    if (!folder) return std::nullopt;
    return platform::files::createTempFileName(*folder, "vlm");
}

}  // namespace transfer
