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

enum class ExportStatus {
    Exported,         // path names the complete XML file
    NothingExported,  // no list, or no counterparty in any folder of it
    WriteFailed,      // the file could not be created or written in full (error says why)
};

struct ExportOutcome {
    ExportStatus status = ExportStatus::NothingExported;
    std::string path;  // Exported only
    int error = 0;     // WriteFailed: the system error number (ENOSPC for a full disk)
};

// Writes the counterparties of every entry of the list, in list order, into a new file of this
// run's own in the temporary folder ("obf<hex>.tmp"), so that runs at the same time never share a
// file. The file is kept only when the export succeeded; then it belongs to the caller.
ExportOutcome ExportToOwnFile(const std::optional<FolderList>& folders);

// The same, then the complete file takes the fixed name "<temporary folder>/Orvalis_Benef.xml" by
// one atomic rename (a reader sees the earlier file or the new one, never a part), and its path is
// given. Gives nothing, and removes the file of an earlier export, when nothing was exported or
// the file could not be written.
std::optional<std::string> ExportCounterparties(const std::optional<FolderList>& folders);

// Both databases of one folder, LZV first.
std::optional<std::string> ExportFromDir(const std::string& folder);
ExportOutcome ExportFromDirToOwnFile(const std::string& folder);

// The folders the user picks: selectFolders asks (the folder search form) and gives the chosen
// list, or nothing when the user chose nothing; then that list is exported.
std::optional<std::string> ExportFromAnyDir(const std::function<std::optional<FolderList>()>& selectFolders);

}  // namespace counterparties
