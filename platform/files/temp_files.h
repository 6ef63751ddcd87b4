// The system temporary folder and unique temporary file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// GetTempPathA: $TMPDIR or /tmp, always ending in "/".
std::string systemTempPath();

// GetTempFileNameA with a zero unique number: folder + prefix (at most 3 characters used) +
// hexadecimal number + ".tmp", created empty and exclusively so that no two callers (in any
// process) get the same name. Nothing when the folder cannot take a new file.
std::optional<std::string> createTempFileName(std::string_view folder, std::string_view prefix);

}  // namespace platform::files
