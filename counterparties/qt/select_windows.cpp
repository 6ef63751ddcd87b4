/*
 * Runs each folder dialog modally and takes the presenter's result after exec returns. The result
 * is read before the window on the stack is destroyed, and the search form reads the mounts from
 * platform::mounts::mountTable.
 */
#include "counterparties/qt/select_windows.h"

#include "counterparties/qt/dir_selection_window.h"
#include "counterparties/qt/dirpicker_window.h"

namespace counterparties {

std::optional<FolderList> SelectDatabaseFolders(const std::string& language, QWidget* parent) {
    DirpickerWindow window(language, &platform::mounts::mountTable, parent);
    window.exec();
    return window.presenter().Result();
}

std::optional<std::string> SelectDirectory(const std::string& language, QWidget* parent) {
    DirSelectionWindow window(language, parent);
    window.exec();
    return window.presenter().Result();
}

}  // namespace counterparties
