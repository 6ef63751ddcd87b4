// What the download program checks and prepares before a download, in both modes: log, working
// folder, language texts, token, environment and CA file, the proxies of both URLs, the URL hosts
// and the parameter signature. The program keeps the outcome until it ends.
#pragma once

#include <string>
#include <string_view>

#include "bulkdown/program/download_worker.h"
#include "transfer-common/language_module.h"
#include "transfer-common/startup/startup.h"

namespace bulkdown {

struct DownloadProgram {
    std::string token;               // the command line, then without its enclosing quotes
    transfer::LanguageModule texts;  // "Bulkdown<code>", else "BulkdownEN", else none
    std::string caption;             // text 10000
    int environment = 0;
    transfer::startup::CaFile caFile;
    RunSettings settings;  // URLs, proxies, text of the clash message
    bool resumeMode = false;
    std::string destination;  // "DestinationDir", shown by the dialog
};

// Runs the start-up; true when the download may start. A CA file or a proxy that cannot be had
// shows message 10024 (caption 10000); a refused host (environments 0 and 1) or parameter
// signature writes "Closed". The state "Idle" is written in every case before those checks.
bool runStartup(DownloadProgram& program);

// Clean-up at the end of the program: the CA file is deleted, the texts released.
void releaseProgram(DownloadProgram& program);

}  // namespace bulkdown
