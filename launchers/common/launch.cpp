/*
 * Holds what both launcher controls share. queryStatus combines the recorded state with whether
 * the program's named mutex already exists. startTransfer refuses while a transfer runs, resolves
 * the program under InstallRoot, opens it once and checks its signature. It then writes and
 * re-checks every parameter and starts that same opened file with the token on the command line.
 * Every outcome is a status code, and each step is logged when a log is given.
 */
#include "launchers/common/launch.h"

#include "launchers/trust/win_verify_file.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sync/named_mutex.h"
#include "platform/files/work_files.h"

#include <cstdio>

namespace launchers {

// Direction, installed file name, mutex name and the name shown in log lines.
const TransferProgram kUploadProgram{transfer::Direction::Upload, "QordaBulkup", "BulkupMutexName", "Bulkup"};
const TransferProgram kDownloadProgram{transfer::Direction::Download, "QordaBulkdown", "BulkdownMutexName", "Bulkdown"};

namespace {

// Lets the calls below log unconditionally while a null log writes nothing.
void log(const ControlLog* log, const char* message, int value = 0) {
    if (log) log->write(message, value);
}

bool programRuns(const TransferProgram& program) {
    // Created not owned and closed at once: only "did it already exist" matters.
    platform::sync::NamedMutex probe(program.mutexName);
    // True when the mutex already existed, which is taken to mean the program is running.
    return probe.alreadyExists();
}

bool fileExists(const std::string& path) { return platform::files::exists(path); }

// A missing page argument is written as an empty value.
const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : ""; }

}  // namespace

std::optional<std::string> installedProgramPath(const TransferProgram& program) {
    auto root = platform::registry::getString(platform::registry::Hive::LocalMachine, "Software\\Orvalis",
                                              "InstallRoot");
    if (!root) return std::nullopt;
    std::string path = *root;
    // "/opt/q" gives "/opt/q/QordaBulkup", and an empty root gives "/QordaBulkup".
    if (path.empty() || path.back() != '/') path += '/';
    return path + program.programName;
}

int16_t queryStatus(const TransferProgram& program, const transfer::ParameterFile& file, const ControlLog* logFile) {
    const int state = static_cast<int>(transfer::readState(file));
    log(logFile, "GetStatus: value found %d", state);
    // While the program runs, its recorded state is returned unchanged.
    if (programRuns(program)) {
        if (logFile) logFile->writeText(std::string("GetStatus: application ") + program.displayName + " is running");
        return static_cast<int16_t>(state);
    }
    // Not running: state 3 gives -2, and state 5 or 0 gives 0.
    const int16_t result = (state >= 2 && state <= 4) ? kStatusEndedUnfinished : 0;
    if (logFile) {
        std::string message = std::string("GetStatus: application ") + program.displayName +
                              " is idle; value returned %d";
        logFile->write(message.c_str(), result);
    }
    return result;
}

int16_t startTransfer(const TransferProgram& program, const transfer::ParameterFile& file, const StartRequest& request,
                      const ControlLog* logFile) {
    // Only a running program with a positive state blocks the start; 0 and -2 let it go on.
    if (int16_t status = queryStatus(program, file, logFile); status > 0) return status;

    std::string startLine = std::string("StartUpload: Try to start ") + program.displayName + " application";
    if (logFile) logFile->writeText(startLine);

    int16_t result = 0;
    auto programPath = installedProgramPath(program);
    // Opened once: the check reads this file and the start runs it, whatever the path names by then.
    std::optional<platform::process::ProgramFile> programFile;
    // programFile stays empty when the path is missing or names no existing file, which picks the
    // error codes below.
    if (programPath && fileExists(*programPath)) programFile.emplace(*programPath);
    if (!programPath) {
        result = kStatusNoInstallRoot;
    } else if (!programFile) {
        result = kStatusNoProgram;
    } else if (int32_t trust = WinVerifyFile(programFile->contentPath().c_str()); trust != 0) {
        log(logFile, "WinVerifyFile returned: %d", trust);
        result = kStatusUntrusted;
    } else {
        log(logFile, "StartUpload: All tests ok: prepare the process");
        // Every write is checked: a program started on a stale or foreign value would send the
        // bank's files where nobody asked.
        bool written = transfer::writeState(file, transfer::TransferState::Invoked);
        // The write comes before "&& written", so every entry is still written after an earlier
        // failure.
        written = transfer::writeParameter(file, "UrlAuthentication", text(request.urlAuthentication)) && written;
        written = transfer::writeParameter(file, "UrlAuthorization", text(request.urlAuthorization)) && written;
        written = transfer::writeParameter(file, "Language", text(request.language)) && written;
        written = transfer::writeParameter(file, "ResumeMode", request.resume ? "YES" : "NO") && written;
        written = transfer::writeParameter(file, "SilentMode", request.silent ? "YES" : "NO") && written;
        if (logFile)
            logFile->writeText(std::string("StartUpload UrlAuthentication:") + text(request.urlAuthentication) +
                               " ,UrlAuthorization:" + text(request.urlAuthorization));
        // A signature that cannot be computed leaves the entry as it was.
        if (auto signature = transfer::computeSignature(text(request.urlAuthentication),
                                                        text(request.urlAuthorization)))
            written = transfer::writeParameter(file, "Signature", signature->c_str()) && written;
        // Each entry the control wrote earlier must still read back as the same value.
        for (const auto& [entry, value] : request.writtenBefore)
            written = transfer::parameterHolds(file, entry.c_str(), value) && written;

        // The program path unquoted, then the token in double quotes; the token never goes into
        // the parameter file.
        const std::string commandLine = *programPath + " \"" + text(request.token) + "\"";
        // Any failed write or read-back means the program is never started.
        if (!written) {
            if (logFile) logFile->writeText("StartUpload: Error while writing the parameter file " + file.path);
            else
                std::fprintf(stderr, "%s: cannot write the parameter file %s\n", program.displayName,
                             file.path.c_str());
            result = kStatusProcessNotCreated;
        } else if (platform::process::startProcess(*programFile, commandLine).started) {
            log(logFile, "StartUpload: Process created successfully");
            result = 0;
        } else {
            log(logFile, "StartUpload: Error while creating the process");
            result = kStatusProcessNotCreated;
        }
    }
    // 0 only when the process started; otherwise one of the negative codes.
    log(logFile, "StartUpload: Value returned: %d", result);
    return result;
}

}  // namespace launchers
