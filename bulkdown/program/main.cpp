// QordaBulkdown: the download program that the download launcher starts with the page's token as
// its command line. One instance at a time (mutex "BulkdownMutexName"); with [Parameters]
// "SilentMode" "YES" it downloads without a window, otherwise in its dialog.
#include <string>

#include "bulkdown/program/bulkdown_dialog_view.h"
#include "bulkdown/program/silent_run.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

int main(int argc, char** argv) {
    platform::sync::NamedMutex instance("BulkdownMutexName");
    if (instance.alreadyExists()) return 0;

    // The process starter hands the whole command line after the program as one argument.
    bulkdown::DownloadProgram program;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) program.token += ' ';
        program.token += argv[i];
    }
    if (transfer::readYesNo(transfer::downloadParameterFile(), "SilentMode")) bulkdown::runSilentDownload(program);
    else bulkdown::runDialogDownload(program, argc, argv);
    return 0;
}
