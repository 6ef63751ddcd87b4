#include "exportcontrol/folder_search_window.h"

#include "counterparties/qt/select_windows.h"
#include "platform/controls/control.h"

#include <QApplication>

#include <cstdlib>

namespace exportcontrol {
namespace {

// The page's process may have no Qt application yet (a page host without a window): the control
// makes one, on the offscreen platform when there is no display, and stays loaded while it lives.
void ensureApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qorda-page";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ++platform::controls::moduleLockCount();
}

}  // namespace

std::optional<counterparties::FolderList> SelectDatabaseFolders(const std::string& language) {
    ensureApplication();
    return counterparties::SelectDatabaseFolders(language, QApplication::activeWindow());
}

}  // namespace exportcontrol
