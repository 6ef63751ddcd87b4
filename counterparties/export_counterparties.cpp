/*
 * Exports a folder list into one XML document. ExportToOwnFile creates a uniquely named temporary
 * file, writes an Import/Counterparties root and hands each entry's folder to the LZV exporter,
 * the RFT exporter, or both for any other kind. ExportCounterparties then renames that file to the
 * fixed export name. The single-folder and user-chosen entry points build a list and go through
 * these two. Outcomes tell "nothing exported" apart from a write failure carrying an errno value.
 */
#include "counterparties/export_counterparties.h"

#include "counterparties/export_lzv_counterparties.h"
#include "counterparties/export_rft_counterparties.h"
#include "counterparties/xml_document_writer.h"
#include "platform/files/temp_files.h"

#include <cerrno>
#include <cstdio>

namespace counterparties {
namespace {

constexpr std::string_view kOwnFilePrefix = "obf";

// The temporary folder with its trailing "/", or nothing when its path does not fit the buffer.
std::optional<std::string> temporaryFolder() {
    std::string folder = WithTrailingSeparator(platform::files::systemTempPath());
    // A folder path of 256 or more characters, "/" included, gives nothing, matching the buffer
    // size.
    if (folder.size() >= kTemporaryFolderBufferSize) return std::nullopt;
    return folder;
}

}  // namespace

ExportOutcome ExportToOwnFile(const std::optional<FolderList>& folders) {
    ExportOutcome outcome;
    if (!folders) return outcome;
    std::optional<std::string> folder = temporaryFolder();
    if (!folder) {
        outcome.status = ExportStatus::WriteFailed;
        outcome.error = ENAMETOOLONG;
        return outcome;
    }
    std::optional<std::string> path = platform::files::createTempFileName(*folder, kOwnFilePrefix);
    if (!path) {
        outcome.status = ExportStatus::WriteFailed;
        // errno may still be zero after a failed creation; EIO is used then, so error is never 0
        // with WriteFailed here.
        outcome.error = errno != 0 ? errno : EIO;
        return outcome;
    }

    bool exported = false;
    bool written = false;
    int error = 0;
    {
        TXMLDocumentWriter writer(*path);
        writer.StartElement("Import");
        writer.StartElement("Counterparties");
        for (const FolderEntry& entry : *folders) {
            if (entry.kind == kLZVDatabase) {
                // With |=, each exporter runs regardless of earlier results, and exported becomes
                // true when any folder wrote at least one counterparty.
                exported |= ExportLZVCounterparties(entry.folder, writer);
            } else if (entry.kind == kRFTDatabase) {
                exported |= ExportRFTCounterparties(entry.folder, writer);
            } else {
                // kBothDatabases, or any other kind value, exports LZV before RFT.
                exported |= ExportLZVCounterparties(entry.folder, writer);
                exported |= ExportRFTCounterparties(entry.folder, writer);
            }
        }
        writer.EndElement();
        writer.EndElement();
        // Close's result and Error are read while the writer still exists.
        written = writer.Close();
        error = writer.Error();
    }
    if (exported && written) {
        outcome.status = ExportStatus::Exported;
        outcome.path = *path;
        return outcome;
    }
    // The file is removed when nothing was exported or when writing failed, but only a failed
    // write sets WriteFailed. For example, a complete file with no counterparty gives
    // NothingExported with error 0.
    std::remove(path->c_str());
    if (!written) {
        outcome.status = ExportStatus::WriteFailed;
        outcome.error = error;
    }
    return outcome;
}

std::optional<std::string> ExportCounterparties(const std::optional<FolderList>& folders) {
    if (!folders) return std::nullopt;
    std::optional<std::string> folder = temporaryFolder();
    if (!folder) return std::nullopt;
    const std::string fixedPath = *folder + std::string(kExportFileName);

    ExportOutcome outcome = ExportToOwnFile(folders);
    if (outcome.status == ExportStatus::Exported) {
        // The complete file replaces any earlier file of the fixed name in one step.
        if (std::rename(outcome.path.c_str(), fixedPath.c_str()) == 0) return fixedPath;
        std::remove(outcome.path.c_str());
        return std::nullopt;  // the name is held by something a file cannot replace (a folder)
    }
    // When there is no export, the file from an earlier export is removed, so no stale result
    // remains under the fixed name.
    std::remove(fixedPath.c_str());
    return std::nullopt;
}

std::optional<std::string> ExportFromDir(const std::string& folder) {
    return ExportCounterparties(FolderList{{folder, kBothDatabases}});
}

ExportOutcome ExportFromDirToOwnFile(const std::string& folder) {
    return ExportToOwnFile(FolderList{{folder, kBothDatabases}});
}

std::optional<std::string> ExportFromAnyDir(const std::function<std::optional<FolderList>()>& selectFolders) {
    std::optional<FolderList> chosen = selectFolders();
    // When the user chose nothing, no file is written and the earlier file is left as it is.
    if (!chosen) return std::nullopt;
    return ExportCounterparties(chosen);
}

}  // namespace counterparties
