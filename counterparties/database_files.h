// The MultiCash counterparties databases that a data folder can hold, and the folder list that
// names which of them to export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace counterparties {

// Kinds of database, as the folder list and the folder search carry them.
inline constexpr int kLZVDatabase = 1;    // domestic payments: LZVEMPF.ZDB with LZVBANK.ZDB
inline constexpr int kRFTDatabase = 2;    // international payments: RFTEMPF.ZDB
inline constexpr int kBothDatabases = 0;  // any other value: both, LZV first

inline constexpr std::string_view kLZVCounterpartiesFile = "LZVEMPF.ZDB";
inline constexpr std::string_view kLZVBankFile = "LZVBANK.ZDB";
inline constexpr std::string_view kRFTCounterpartiesFile = "RFTEMPF.ZDB";

inline constexpr size_t kLZVBlockSize = 512;
inline constexpr size_t kRFTBlockSize = 1024;

// The names under which the user sees the kinds: "Orvalis" (LZV) and "MT101" (RFT); empty otherwise.
std::string_view DatabaseTypeName(int kind);

// One entry of a folder list: a folder and the kind of database to read from it.
struct FolderEntry {
    std::string folder;
    int kind = kBothDatabases;
};
using FolderList = std::vector<FolderEntry>;

// The folder with a trailing "/" (unchanged when it already has one).
std::string WithTrailingSeparator(std::string folder);

// Whether a name exists in the folder as a file: any entry that is not a directory, including a
// link whose target is missing (opening it then fails and is reported as such).
bool FileExists(const std::string& path);

// An LZV database counts only when both of its files exist; an RFT database needs its one file.
bool HasLZVDatabase(const std::string& folder);
bool HasRFTDatabase(const std::string& folder);

}  // namespace counterparties
