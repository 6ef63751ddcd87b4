/*
 * Chooses what the program does from its parsed arguments: usage on stdout with 0, the batch
 * export, or the problem and usage on stderr with exit code 2.
 */
#include "collector/collector_program.h"

#include "collector/batch_mode.h"

#include <cstdio>

namespace collector {

int RunCollector(const std::vector<std::string>& arguments) {
    Command command = ParseCommandLine(arguments);
    switch (command.kind) {
    case CommandKind::Help: std::fputs(UsageText().c_str(), stdout); return 0;
    case CommandKind::Batch: return RunBatch(command.batch);
    case CommandKind::Bad:
        std::fprintf(stderr, "QordaCounterpartiesCollector: %s\n\n%s", command.problem.c_str(), UsageText().c_str());
        return kExitBadArguments;
    // A run without arguments falls through to a message with the usage and exit code 2.
    case CommandKind::Window: break;
    }
    // The main screen is not part of this build yet.
    std::fprintf(stderr, "QordaCounterpartiesCollector: the window is not available in this build\n\n%s",
                 UsageText().c_str());
    return kExitBadArguments;
}

}  // namespace collector
