// Where the installed MultiCash product keeps its data.
#pragma once

#include <optional>
#include <string>

namespace counterparties {

// HKEY_LOCAL_MACHINE "Software\Omikron\Multicash\BasisPfad", default value.
inline constexpr const char* kMultiCashBaseKey = "\\Software\\Omikron\\Multicash\\BasisPfad";

// The data folder: the installation folder from the registry with "MCCWIN/DAT" appended after a
// "/" (none added when the value ends with one). Nothing when the key or its value is missing or
// empty; whether the folder exists is not tested.
std::optional<std::string> GetMultiCashDataDirectory();

}  // namespace counterparties
