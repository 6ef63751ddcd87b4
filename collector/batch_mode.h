// The collector's batch mode for scripts and support staff:
//   QordaCounterpartiesCollector --from-dir DIR --output FILE
// exports both databases of DIR and copies the XML file to FILE.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace collector {

// Exit codes of the batch mode.
inline constexpr int kExitExported = 0;
inline constexpr int kExitNothingExported = 1;
inline constexpr int kExitBadArguments = 2;
inline constexpr int kExitOutputFailed = 3;

struct BatchArguments {
    std::string fromDir;
    std::string output;
};

enum class CommandKind { Window, Help, Batch, Bad };

struct Command {
    CommandKind kind = CommandKind::Window;
    BatchArguments batch;
    std::string problem;  // what is wrong with the arguments (Bad)
};

// Options may be given as "--name VALUE" or "--name=VALUE", in any order, each once.
Command ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

// Runs the export and reports on stdout / stderr; gives the exit code.
int RunBatch(const BatchArguments& arguments);

}  // namespace collector
