// The transfer programs' temporary folder and temporary file names (prefix "vlm").
#pragma once

#include <optional>
#include <string>

namespace transfer {

// The user's private temporary folder (platform::files::privateTempFolder) when it exists; nothing
// when it is not safe; failing that, the first of the values "Local
// Settings", "AppData", "personal" of HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell
// Folders" (none: the home folder) followed by "/Temp/", created when missing. Always ends in "/";
// nothing when there is no usable folder.
std::optional<std::string> temporaryFolder();

// A new empty file "vlm<hex>.tmp" in the temporary folder; nothing when none can be made.
std::optional<std::string> temporaryFileName();

}  // namespace transfer
