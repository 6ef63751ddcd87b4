/*
 * Opens the Qt window when the arguments ask for it; otherwise installs the Qt backend only as
 * needed and runs the command-line collector.
 */
#include "collector/batch_mode.h"
#include "collector/collector_program.h"
#include "collector/qt/collector_window.h"
#include "platform/ui/qt/qt_backend.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (collector::ParseCommandLine(arguments).kind == collector::CommandKind::Window)
        return collector::RunCollectorWindow(argc, argv);
    platform::ui::installQtBackendWhenNeeded();
    return collector::RunCollector(arguments);
}
