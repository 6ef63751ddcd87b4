// The upload package: every file of the batch with its metadata file, plus the index member
// "content.dat", in a tar archive compressed with gzip. Files are streamed in 512-byte pieces.
#pragma once

#include <string>
#include <vector>

#include "transfer-common/parameter_file.h"

namespace bulkup {

// Stands in the paired list for a data file without metadata: an empty member, never a file.
inline constexpr const char* kEmptyMetadataPlaceholder = "?emptyFile.metadata";

// writeArchive results.
inline constexpr int kArchiveWritten = 0;
inline constexpr int kArchiveNotCreated = -1;
inline constexpr int kArchiveHeaderFailed = -2;     // the entry is not an existing file
inline constexpr int kArchiveEntryUnreadable = -3;  // cannot be opened, or changed while read
inline constexpr int kArchiveIndexFailed = -4;      // "content.dat" cannot be written
inline constexpr int kArchiveWrongSize = -5;        // also any failed write to the archive

// compressArchive results.
inline constexpr int kCompressed = 0;
inline constexpr int kCompressArchiveUnreadable = 1;
inline constexpr int kCompressBadArgument = -1;
inline constexpr int kCompressPackageFailed = -2;
inline constexpr int kCompressNoMemory = -3;

// preparePackage results, as the worker reports them.
inline constexpr int kPackagePrepared = 0;
inline constexpr int kPackageFailed = -5;       // "Disk full ?"
inline constexpr int kPackageFileMissing = -6;  // a listed file does not exist

// For each data file, in order: its path, then its metadata file from [MetaFileList] or the
// placeholder. Twice as many entries as files.
std::vector<std::string> pairWithMetadata(const transfer::ParameterFile& parameters,
                                          const std::vector<std::string>& files);

// Writes the uncompressed archive. Each entry of the list is replaced by its member name as it
// is packed (an entry after a failure keeps its path). On failure the archive is deleted. After
// a failure (-2, -3, -4) only one zero block is added and the size check still runs: an archive
// that does not then end on a multiple of 20 blocks gives -5 instead.
int writeArchive(const std::string& archivePath, std::vector<std::string>& pairedList);

// Compresses the archive into archivePath + ".gz" (zlib's default level) and names it in
// packagePath. On failure no package remains. The archive itself is left alone.
int compressArchive(const std::string& archivePath, std::string& packagePath);

// What went wrong in a preparation, for callers that report more than the result code.
struct PreparationDetail {
    int archiveResult = 0;    // writeArchive's result (0 when it did not run or succeeded)
    int compressResult = 0;   // compressArchive's result
    std::string missingFile;  // the listed file that does not exist (result -6)
    bool noTemporaryName = false;
};

// Step 2 of the upload worker: a new temporary archive name, the existence check of every listed
// file (placeholders excepted), the archive, the package. The uncompressed archive is deleted in
// every case; packagePath names the package on success and is emptied otherwise.
int preparePackage(std::vector<std::string>& pairedList, std::string& packagePath);
int preparePackage(std::vector<std::string>& pairedList, std::string& packagePath, PreparationDetail& detail);

}  // namespace bulkup
