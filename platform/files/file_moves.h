// Renaming and deleting the user's own files (after an upload): a rename never replaces what
// already has the new name, and every failure comes back as its error number.
#pragma once

#include <string>

namespace platform::files {

// Renames from to to, unless anything (even a dangling symbolic link) already has the new name:
// 0, or the errno of the failure (EEXIST when the name is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to);

// Deletes a file (not a folder): 0, or the errno of the failure.
int deleteFile(const std::string& path);

}  // namespace platform::files
