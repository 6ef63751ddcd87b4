/*
 * Thin POSIX wrappers for work files: both openers refuse a symbolic link at the final path and
 * create files with mode 0600, while the size query uses stat, which follows links.
 */
#include "bulkup/packaging/work_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bulkup {

std::FILE* openWorkFileForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // When fdopen fails, nothing owns the descriptor, so it is closed here.
    if (file == nullptr) ::close(fd);
    return file;
}

int createFreshWorkFile(const std::string& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

long long regularFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

}  // namespace bulkup
