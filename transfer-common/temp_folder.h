// The transfer programs' temporary folder and temporary file names (prefix "vlm").
#pragma once

#include <optional>
#include <string>

namespace transfer {

// The system temporary folder; failing that, the first of HKCU "Software\Microsoft\Windows\
// CurrentVersion\Explorer\Shell Folders" "Local Settings", "AppData", "personal" followed by
// "/Temp/", created when missing. Always ends in "/"; nothing when there is no usable folder.
std::optional<std::string> temporaryFolder();

// A new empty file "vlm<hex>.tmp" in the temporary folder; nothing when none can be made.
std::optional<std::string> temporaryFileName();

}  // namespace transfer
