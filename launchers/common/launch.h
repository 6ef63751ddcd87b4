// What both launcher controls share: the status query (recorded state and the program's mutex) and
// the start (checks, parameter file writes, the signed program started with the token).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launchers/common/control_log.h"
#include "transfer-common/parameter_file.h"

namespace launchers {

struct TransferProgram {
    transfer::Direction direction;
    const char* programName;  // file name in the "InstallRoot" folder
    const char* mutexName;    // held by the program for its whole life
    const char* displayName;  // "Bulkup" in the log lines
};

extern const TransferProgram kUploadProgram;    // "QordaBulkup", "BulkupMutexName"
extern const TransferProgram kDownloadProgram;  // "QordaBulkdown", "BulkdownMutexName"

// Status codes of the start methods and GetStatus.
inline constexpr int16_t kStatusProcessNotCreated = -1;
inline constexpr int16_t kStatusEndedUnfinished = -2;
inline constexpr int16_t kStatusNoInstallRoot = -50;
inline constexpr int16_t kStatusNoProgram = -51;
inline constexpr int16_t kStatusUntrusted = -60;

struct StartRequest {
    std::optional<std::string> urlAuthentication;
    std::optional<std::string> urlAuthorization;
    std::optional<std::string> token;
    std::optional<std::string> language;
    bool resume = false;
    bool silent = false;
    // [Parameters] entries the control wrote before this start (name, value): checked again, so
    // that a value that did not stick never reaches the program.
    std::vector<std::pair<std::string, std::string>> writtenBefore;
};

// GetStatus: the running program's recorded state (0 to 5), or when it does not run -2 for
// "Idle", "Uploading"/"Downloading", "Finished" and 0 otherwise. `log` may be null.
int16_t queryStatus(const TransferProgram& program, const transfer::ParameterFile& file, const ControlLog* log);

// The start common to every start method; `log` may be null (the download launcher keeps none). A
// parameter that cannot be written, or reads back different, fails the start with
// kStatusProcessNotCreated and starts nothing.
int16_t startTransfer(const TransferProgram& program, const transfer::ParameterFile& file, const StartRequest& request,
                      const ControlLog* log);

// "InstallRoot" + "/" (unless it ends with one) + the program's name; nothing without "InstallRoot".
std::optional<std::string> installedProgramPath(const TransferProgram& program);

}  // namespace launchers
