/*
 * Runs the window mode: installs the Qt backend for the platform UI calls, then runs the progress
 * dialog modally until it ends.
 */
#include "bulkup/program/window_mode.h"

#include "bulkup/program/progress_window_view.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/windows/application.h"

namespace bulkup {

void runWindowMode(UploadProgram& program, int, char**) {
    platform::ui::installQtBackend();
    ProgressWindowView window(program);
    window.exec();
}

}  // namespace bulkup
