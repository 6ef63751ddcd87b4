// The folder search form shown modally over the page.
#pragma once

#include "counterparties/database_files.h"

#include <optional>
#include <string>

namespace exportcontrol {

// Shows the search form in the language and gives the folders ticked when Go was pressed;
// nothing when the form was closed otherwise or nothing was found.
std::optional<counterparties::FolderList> SelectDatabaseFolders(const std::string& language);

}  // namespace exportcontrol
