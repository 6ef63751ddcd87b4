// What happens to the user's files after an upload: the action the page chose ("PostActionValue":
// 1 delete, 2 rename with a date prefix and ".SAV", anything else nothing), and the deletion of
// the temporary metadata files the launcher made.
#pragma once

#include "transfer-common/parameter_file.h"

#include <ctime>
#include <string>
#include <vector>

namespace bulkup {

inline constexpr int kPostActionDelete = 1;
inline constexpr int kPostActionRename = 2;

// "YYYYMMDD_HHMM_<name>.SAV" in the file's folder (local time given).
std::string savedFileName(const std::string& path, const std::tm& localTime);

// Applies "PostActionValue" to the data files of the paired list (every second entry, from the
// first). Each file is logged; a delete or rename that fails is logged with its error and the
// file stays as it was; a rename never replaces an existing file.
void postUploadAction(const transfer::ParameterFile& parameters, const std::vector<std::string>& pairedList,
                      std::time_t now);

// Deletes the metadata file that [MetaFileList] names for each entry of the list; entries without
// metadata are passed over.
void deleteMetadataFiles(const transfer::ParameterFile& parameters, const std::vector<std::string>& pairedList);

}  // namespace bulkup
