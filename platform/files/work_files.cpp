/*
 * Opens and creates work files with O_NOFOLLOW, and mostly with O_EXCL, so a symbolic link at the
 * name is refused rather than followed. The resulting descriptors are wrapped in stdio streams.
 * openWorkFile maps an fopen mode onto open flags, and the other creators fix their flags
 * outright. exists and regularFileSize use stat and follow links; pathTaken and
 * removeForReplacement use lstat and see the link itself.
 */
#include "platform/files/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::files {
namespace {

// A negative descriptor passes through as null. When fdopen fails, the descriptor is closed so
// that it does not leak. The stream is always opened "wb".
std::FILE* wrap(int fd) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace

std::FILE* openWorkFile(const std::string& path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    const bool both = std::strchr(mode, '+') != nullptr;
    int flags = O_NOFOLLOW | O_CLOEXEC | (both ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY));
    if (mode[0] == 'w') {
        struct stat info {};
        // "x" (glibc): an existing name is an error, not something to replace.
        if (std::strchr(mode, 'x') == nullptr && ::lstat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                errno = EISDIR;
                return nullptr;
            }
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return nullptr;
        }
        // If something takes the name again between the unlink and the open, O_EXCL makes open
        // fail with EEXIST instead of opening it.
        flags |= O_CREAT | O_EXCL;
    } else if (mode[0] == 'a') {
        flags |= O_CREAT | O_APPEND;
    }
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    // A "w" mode with "+" becomes "r+b", because the file has just been created empty and needs no
    // truncation.
    const char* streamMode = mode[0] == 'r'   ? (both ? "r+b" : "rb")
                             : mode[0] == 'w' ? (both ? "r+b" : "wb")
                                              : (both ? "a+b" : "ab");
    std::FILE* file = ::fdopen(fd, streamMode);
    if (file == nullptr) {
        // close may overwrite errno, so the fdopen error is kept for the caller.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

std::FILE* openWorkFileForWriting(const std::string& path) {
    // Without O_EXCL an existing regular file is truncated and reused, and it keeps its own
    // permissions; 0600 applies only to a new file.
    return wrap(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
}

int createFreshWorkFile(const std::string& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Mode 0666 is reduced by the umask. When fdopen fails, the file just created is unlinked, so
// Failed leaves no new file behind.
CreateOutcome createNewFile(const std::string& path, std::FILE*& file) {
    // O_EXCL also refuses a symbolic link at the path, dangling or not.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
    file = wrap(fd);
    if (file == nullptr) {
        ::unlink(path.c_str());
        return CreateOutcome::Failed;
    }
    return CreateOutcome::Created;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool pathTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool removeForReplacement(const std::string& path) {
    struct stat info {};
    // Nothing under the name counts as success, since the way is already clear.
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (S_ISDIR(info.st_mode)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// stat follows links, so a link to a regular file reports the target's size.
long long regularFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

long long openFileSize(std::FILE* file) {
    struct stat info {};
    // The size is what has reached the file; data still buffered in the stream is not counted.
    if (::fstat(::fileno(file), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

}  // namespace platform::files
