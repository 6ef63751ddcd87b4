// Opening the upload's work files in the shared temporary folder without following a symbolic
// link that someone else may have planted under the expected name.
#pragma once

#include <cstdio>
#include <string>

namespace bulkup {

// Opens an existing or new work file for binary writing, truncated; a symbolic link at the path
// is refused. Null on failure.
std::FILE* openWorkFileForWriting(const std::string& path);

// Creates a new work file readable by the user only, replacing a file of the same name that the
// user may have left behind; returns its descriptor, -1 on failure.
int createFreshWorkFile(const std::string& path);

// The size of a regular file, or -1 when it is not one (or does not exist).
long long regularFileSize(const std::string& path);

}  // namespace bulkup
