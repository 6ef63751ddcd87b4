/*
 * Shows a DER certificate by writing it to a fresh temporary file in the log folder and starting
 * an external viewer on it, without waiting. One mutex serializes the views. The file of the
 * previous view, remembered in earlierFile, is deleted when the next view begins. Each failure
 * path removes the new file and returns an empty path.
 */
#include "epayment/dialogs/certificate_viewer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "platform/process/process.h"

namespace epayment::dialogs {

namespace {

std::mutex viewMutex;
std::string& earlierFile() {
    static std::string file;
    return file;
}

// The program's full path when it is an executable in a folder of PATH.
std::string onPath(const std::string& program) {
    // An unset PATH searches nothing, and empty entries between colons are skipped rather than
    // read as the current folder.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

std::string certificateViewerCommand(const std::string& file) {
    std::string viewer = onPath("gcr-viewer");
    if (viewer.empty()) viewer = onPath("xdg-open");
    // When neither program is found on PATH, the bare name is used, joined to the file by one
    // space.
    if (viewer.empty()) viewer = "xdg-open";
    return viewer + " " + file;
}

std::string viewCertificate(const std::vector<uint8_t>& der) {
    std::lock_guard lock(viewMutex);
    if (!earlierFile().empty()) {
        std::remove(earlierFile().c_str());
        earlierFile().clear();
    }
    std::string name = readLogFolderNow() + "vlmsccspXXXXXX.cer";
    // mkstemps replaces the six X's in place, keeps the 4-character ".cer" suffix and creates the
    // file exclusively.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        logFailedCall("GetTempFileName", static_cast<unsigned long>(errno));
        return {};
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        logError(formatText("Failed to create %s", name.c_str()));
        std::remove(name.c_str());
        return {};
    }
    if (std::fwrite(der.data(), 1, der.size(), file) != der.size()) {
        logError(formatText("Failed to write to %s", name.c_str()));
        std::fclose(file);
        std::remove(name.c_str());
        return {};
    }
    if (std::fclose(file) != 0) {
        logError(formatText("Failed to close %s", name.c_str()));
        std::remove(name.c_str());
        return {};
    }
    const std::string commandLine = certificateViewerCommand(name);
    logTrace("CreateProcess called for \"" + commandLine + "\"");
    const auto started = platform::process::startProcess(commandLine);
    if (!started.started) {
        logFailedCall("CreateProcess", started.error);
        std::remove(name.c_str());
        return {};
    }
    // Only a file whose viewer started is remembered, so that the next view deletes it.
    earlierFile() = name;
    return name;
}

}  // namespace epayment::dialogs
