#include "platform/files/locked_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {
namespace {

// Closes a descriptor (and so drops its flock) when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

std::string lockPathOf(const std::string& path) { return path + ".lock"; }

bool lockFd(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Reads the whole file; nothing with errno set when it cannot be opened or read.
std::optional<std::string> readWhole(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return std::nullopt;
    std::string content;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(chunk, static_cast<size_t>(n));
    }
    return content;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool makeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash))) return false;
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> readLocked(const std::string& path) {
    // Writers replace the file by rename, so a reader always sees a whole file; the shared lock
    // only keeps a read from straddling two updates. The lock file is not created for a read
    // (a hive in a read-only folder must stay readable).
    Fd lock(::open(lockPathOf(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.fd >= 0) lockFd(lock.fd, LOCK_SH);
    return readWhole(path);
}

bool updateLocked(const std::string& path, const std::function<bool(std::optional<std::string>& content)>& update) {
    if (path.empty() || path.back() == '/') return false;
    if (!makeFolders(parentOf(path))) return false;

    Fd lock(::open(lockPathOf(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lock.fd < 0 || !lockFd(lock.fd, LOCK_EX)) return false;

    std::optional<std::string> content = readWhole(path);
    struct stat old {};
    bool existed = content.has_value();
    if (!existed && errno != ENOENT) return false;
    if (existed && ::stat(path.c_str(), &old) != 0) return false;

    if (!update(content)) return false;

    if (!content) {
        // The update asked for the file to go away.
        return !existed || ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }

    // Only the holder of the exclusive lock writes this name, so a leftover is from a crashed
    // writer and may be replaced.
    std::string temp = path + ".new";
    ::unlink(temp.c_str());
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0) return false;
    bool ok = writeAll(out.fd, *content);
    if (ok && existed) ::fchmod(out.fd, old.st_mode & 07777);
    if (ok) ok = ::fsync(out.fd) == 0;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace platform::files
