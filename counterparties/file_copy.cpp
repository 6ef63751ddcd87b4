/*
 * Replaces a file with a copy of another by writing a temporary file in the destination folder and
 * renaming it into place. CopyFileReplacing streams the bytes with copyBytes, flushes them to
 * disk, sets the permissions and then renames. On any failure it removes the temporary file and
 * returns the errno value.
 */
#include "counterparties/file_copy.h"

#include "platform/files/temp_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace counterparties {
namespace {

constexpr std::string_view kCopyPrefix = "qcc";

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// Falls back to EIO so a failure is never reported as 0 when errno was left unset.
int lastError() { return errno != 0 ? errno : EIO; }

// Copies every byte from one descriptor to the other; 0 or the error number.
int copyBytes(int in, int out) {
    char buffer[64 * 1024];
    for (;;) {
        // A partial write is resumed from where it stopped, and calls interrupted by a signal are
        // retried.
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return lastError();
            }
            done += put;
        }
    }
}

mode_t newFileMode() {
    // umask can only be read by setting it, so it is set to 0 and restored at once; for example, a
    // mask of 022 gives 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int CopyFileReplacing(const std::string& from, const std::string& to) {
    struct stat source {};
    struct stat target {};
    bool targetExists = ::stat(to.c_str(), &target) == 0;
    if (::stat(from.c_str(), &source) != 0) return lastError();
    // The same device and inode means both names denote one file, so there is nothing to copy and
    // success is returned.
    if (targetExists && source.st_dev == target.st_dev && source.st_ino == target.st_ino) return 0;
    if (targetExists && S_ISDIR(target.st_mode)) return EISDIR;

    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    // errno is cleared so that a createTempFileName failure that sets no errno still yields EIO
    // rather than a stale value.
    errno = 0;
    std::optional<std::string> temporary = platform::files::createTempFileName(folderOf(to), kCopyPrefix);
    if (!temporary) {
        int error = lastError();
        ::close(in);
        return error;
    }
    int error = 0;
    // There is no O_CREAT, so the name must already denote a file; O_NOFOLLOW refuses a symbolic
    // link in its place.
    int out = ::open(temporary->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        error = lastError();
    } else {
        error = copyBytes(in, out);
        if (error == 0 && ::fsync(out) != 0) error = lastError();
        mode_t mode = targetExists ? (target.st_mode & 07777) : newFileMode();
        if (error == 0 && ::fchmod(out, mode) != 0) error = lastError();
        if (::close(out) != 0 && error == 0) error = lastError();
    }
    ::close(in);
    if (error == 0 && ::rename(temporary->c_str(), to.c_str()) != 0) error = lastError();
    if (error != 0) ::unlink(temporary->c_str());
    return error;
}

}  // namespace counterparties
