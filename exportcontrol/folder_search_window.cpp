#include "exportcontrol/folder_search_window.h"

#include "counterparties/qt/select_windows.h"
#include "platform/controls/control.h"
#include "platform/ui/qt/qt_backend.h"

#include <QApplication>

namespace exportcontrol {

std::optional<counterparties::FolderList> SelectDatabaseFolders(const std::string& language) {
    static bool installed = false;
    if (!installed) {
        // The page's process may have had no windows before: the control makes the application
        // (offscreen without a display) and stays loaded while it lives.
        platform::ui::installQtBackend();
        ++platform::controls::moduleLockCount();
        installed = true;
    }
    return counterparties::SelectDatabaseFolders(language, QApplication::activeWindow());
}

}  // namespace exportcontrol
