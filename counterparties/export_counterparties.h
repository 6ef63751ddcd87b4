// The counterparties export: every database of a folder list into one XML file in the temporary
// folder, and the two entry points that the collector program and the export control share.
#pragma once

#include "counterparties/database_files.h"

#include <functional>
#include <optional>
#include <string>

namespace counterparties {

// The fixed name of the XML file in the temporary folder.
inline constexpr std::string_view kExportFileName = "Orvalis_Benef.xml";

// The temporary folder is read into a buffer of this many characters: a folder path (with its
// trailing "/") that needs as many or more makes the export give nothing.
inline constexpr size_t kTemporaryFolderBufferSize = 256;

// Writes the counterparties of every entry of the list, in list order, into
// "<temporary folder>/Orvalis_Benef.xml" (replacing the file left by an earlier export) and gives
// its path. Gives nothing, and leaves no file, when no list is given, when the temporary folder's
// path is too long, when nothing was exported, or when the file could not be created or written
// in full.
std::optional<std::string> ExportCounterparties(const std::optional<FolderList>& folders);

// Both databases of one folder, LZV first.
std::optional<std::string> ExportFromDir(const std::string& folder);

// The folders the user picks: selectFolders asks (the folder search form) and gives the chosen
// list, or nothing when the user chose nothing; then that list is exported.
std::optional<std::string> ExportFromAnyDir(const std::function<std::optional<FolderList>()>& selectFolders);

}  // namespace counterparties
