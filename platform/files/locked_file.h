// Whole-file reads and atomic, lock-protected rewrites of small text files, shared by the registry
// hives and the profile files.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::files {

// The file's whole content under a shared lock (when the lock file exists: a read never creates
// it); nothing when the file does not exist or cannot be read.
std::optional<std::string> readLocked(const std::string& path);

// Under an exclusive lock (on the companion file path + ".lock", so readers of the old file are
// never blocked by the rename): reads the current content (empty optional when the file does not
// exist), lets `update` change it, and when `update` returns true writes the result to a new file
// in the same folder (path + ".new") and renames it over the old one; an `update` that empties
// the optional removes the file. Creates the parent folder when needed. Returns false when the
// file cannot be read, written or renamed, or when `update` declines.
bool updateLocked(const std::string& path, const std::function<bool(std::optional<std::string>& content)>& update);

}  // namespace platform::files
