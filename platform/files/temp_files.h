// The system temporary folder and unique temporary file names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// The base of the temporary folder: $TMPDIR or /tmp, always ending in "/".
std::string tempBase();

// The user's temporary folder, ending in "/": the base itself when no other user can write in it,
// else "<base>/qorda-<uid>/", created with mode 0700 and accepted only when the base has the sticky
// bit and the folder is a real folder of the user's that grants nothing to others. An empty path comes with the reason in `problem`. A
// base that does not exist is returned as it is.
struct TempFolder {
    std::string path;
    std::string problem;
};
TempFolder privateTempFolder();

// GetTempPathA: the path of privateTempFolder(); "" when it is unsafe (the reason is printed on
// standard error once per process).
std::string systemTempPath();

// GetTempFileNameA with a zero unique number: folder + prefix (at most 3 characters used) +
// hexadecimal number + ".tmp", created empty and exclusively so that no two callers (in any
// process) get the same name. Nothing when the folder cannot take a new file.
std::optional<std::string> createTempFileName(std::string_view folder, std::string_view prefix);

}  // namespace platform::files
