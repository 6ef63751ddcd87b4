// The folder search form and the single-folder dialog shown modally, as the collector and the
// export control open them.
#pragma once

#include "counterparties/database_files.h"

#include <optional>
#include <string>

class QWidget;

namespace counterparties {

// The search form over parent (none: a window of its own); the ticked folders when Go was pressed.
std::optional<FolderList> SelectDatabaseFolders(const std::string& language, QWidget* parent = nullptr);

// The single-folder dialog; the folder when OK was pressed.
std::optional<std::string> SelectDirectory(const std::string& language, QWidget* parent = nullptr);

}  // namespace counterparties
