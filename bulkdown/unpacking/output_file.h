// Creating the unpacked files: never through a symbolic link or over another file by accident.
#pragma once

#include <cstdio>
#include <string>

namespace bulkdown {

enum class CreateOutcome { Created, Exists, Failed };

// Creates a new file for binary writing; Exists when anything (a file, a folder, a symbolic link,
// even a dangling one) already has the name.
CreateOutcome createNewOutput(const std::string& path, std::FILE*& file);

// Whether anything has the name (a dangling symbolic link counts).
bool pathTaken(const std::string& path);

// Removes what has the name unless it is a folder, so that a new file can take its place.
bool removeForReplacement(const std::string& path);

// The size of an open file, -1 when it cannot be had.
long long openFileSize(std::FILE* file);

// Opens a work file for binary writing, truncated, refusing a symbolic link at the path.
std::FILE* openWorkFileForWriting(const std::string& path);

}  // namespace bulkdown
