// Work files in shared folders (the temporary folder, a download's destination): opened and created
// without ever following a symbolic link that someone else may have planted under the name.
#pragma once

#include <cstdio>
#include <string>

namespace platform::files {

// Opens an existing or new file for binary writing, truncated, readable by the user only; a
// symbolic link at the path is refused. Null on failure.
std::FILE* openWorkFileForWriting(const std::string& path);

// fopen for work files: "r" opens an existing file, "w" removes what has the name and creates the
// file anew, exclusively, "a" appends (creating the file); "+" adds the other direction, "b" and
// "t" are accepted and mean nothing, "x" makes "w" fail on an existing name instead. A symbolic link at the path is never followed; new files are
// readable by the user only. Null with errno set on failure (EINVAL for a mode it does not know).
std::FILE* openWorkFile(const std::string& path, const char* mode);

// Creates a new file readable by the user only, replacing a file of the same name that the user may
// have left behind; returns its descriptor, -1 on failure.
int createFreshWorkFile(const std::string& path);

enum class CreateOutcome { Created, Exists, Failed };

// Creates a new file for binary writing; Exists when anything (a file, a folder, a symbolic link,
// even a dangling one) already has the name.
CreateOutcome createNewFile(const std::string& path, std::FILE*& file);

// Whether the path names something, following symbolic links (a dangling link does not count).
bool exists(const std::string& path);

// Whether anything has the name (a dangling symbolic link counts).
bool pathTaken(const std::string& path);

// Removes what has the name unless it is a folder, so that a new file can take its place.
bool removeForReplacement(const std::string& path);

// The size of a regular file, or -1 when it is not one (or does not exist).
long long regularFileSize(const std::string& path);

// The size of an open file, -1 when it cannot be had.
long long openFileSize(std::FILE* file);

}  // namespace platform::files
