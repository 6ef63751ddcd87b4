#include "counterparties/export_counterparties.h"

#include "counterparties/export_lzv_counterparties.h"
#include "counterparties/export_rft_counterparties.h"
#include "counterparties/xml_document_writer.h"
#include "platform/files/temp_files.h"

#include <cstdio>

namespace counterparties {

std::optional<std::string> ExportCounterparties(const std::optional<FolderList>& folders) {
    if (!folders) return std::nullopt;

    // The temporary folder is taken as into a buffer of 256 characters: a path (with its trailing
    // separator) of 256 characters or more is refused and nothing is written.
    const std::string systemFolder = platform::files::systemTempPath();
    if (systemFolder.empty()) return std::nullopt;  // no private temporary folder
    std::string temporaryFolder = WithTrailingSeparator(systemFolder);
    if (temporaryFolder.size() >= kTemporaryFolderBufferSize) return std::nullopt;
    std::string path = temporaryFolder + std::string(kExportFileName);
    std::remove(path.c_str());

    bool exported = false;
    bool created = false;
    bool written = false;
    {
        // Created exclusively: a name that could not be removed (someone else's file or link in a
        // shared temporary folder) is never written through.
        TXMLDocumentWriter writer(path, TXMLDocumentWriter::CreateMode::Exclusive);
        writer.StartElement("Import");
        writer.StartElement("Counterparties");
        for (const FolderEntry& entry : *folders) {
            if (entry.kind == kLZVDatabase) {
                exported |= ExportLZVCounterparties(entry.folder, writer);
            } else if (entry.kind == kRFTDatabase) {
                exported |= ExportRFTCounterparties(entry.folder, writer);
            } else {
                exported |= ExportLZVCounterparties(entry.folder, writer);
                exported |= ExportRFTCounterparties(entry.folder, writer);
            }
        }
        writer.EndElement();
        writer.EndElement();
        written = writer.Close();
        created = writer.Created();
    }
    if (exported && written) return path;
    if (created) std::remove(path.c_str());
    return std::nullopt;
}

std::optional<std::string> ExportFromDir(const std::string& folder) {
    return ExportCounterparties(FolderList{{folder, kBothDatabases}});
}

std::optional<std::string> ExportFromAnyDir(const std::function<std::optional<FolderList>()>& selectFolders) {
    std::optional<FolderList> chosen = selectFolders();
    if (!chosen) return std::nullopt;
    return ExportCounterparties(chosen);
}

}  // namespace counterparties
