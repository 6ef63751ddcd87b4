/*
 * Runs the start-up and, only when it succeeds, writes the state Transferring and downloads on the
 * calling thread. The program is released on both paths, and a failed start-up shows no message
 * from here.
 */
#include "bulkdown/program/silent_run.h"

#include "platform/ui/ui.h"
#include "transfer-common/parameter_file.h"

namespace bulkdown {

namespace {
constexpr int kTextFailed = 10012;
}

void runSilentDownload(DownloadProgram& program) {
    if (!runStartup(program)) {
        releaseProgram(program);
        return;
    }
    transfer::writeState(transfer::downloadParameterFile(), transfer::TransferState::Transferring);
    DownloadWorker worker(program.settings);
    if (worker.runHere(program.token, program.resumeMode) != kDownloadSucceeded)
        platform::ui::messageBox(program.caption, program.texts.text(kTextFailed).value_or(""), platform::ui::MB_OK);
    releaseProgram(program);
}

}  // namespace bulkdown
