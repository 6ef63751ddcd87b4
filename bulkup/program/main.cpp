// QordaBulkup: the upload program that the upload launcher starts with the page's token as its
// command line. One instance at a time; silent mode on the main thread, otherwise the progress
// window with the worker on a thread of its own.
#include "bulkup/program/upload_program.h"
#include "bulkup/program/window_mode.h"
#include "platform/sync/named_mutex.h"
#include "transfer-common/parameter_file.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

int main(int argc, char** argv) {
    platform::sync::NamedMutex instance("BulkupMutexName");
    if (instance.alreadyExists()) return 0;

    // The launcher hands the command line over whole, as one argument; by hand it may come split.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }

    const transfer::ParameterFile& parameters = transfer::uploadParameterFile();
    bulkup::UploadProgram program(parameters, commandLine);
    if (transfer::readYesNo(parameters, "SilentMode")) {
        program.runSilent();
    } else {
        bulkup::runWindowMode(program, argc, argv);
        // A worker that has delivered its final message ends by itself in a moment.
        for (int i = 0; i < 200 && program.workerRunning() && program.worker().result != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (program.workerRunning()) {
            // The window was closed while the upload runs: the process ends with it.
            program.end();
            std::_Exit(0);
        }
    }
    program.joinWorker();
    program.end();
    return 0;
}
