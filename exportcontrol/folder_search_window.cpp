#include "exportcontrol/folder_search_window.h"

namespace exportcontrol {

std::optional<counterparties::FolderList> SelectDatabaseFolders(const std::string&) {
    return std::nullopt;  // no window in this build yet
}

}  // namespace exportcontrol
