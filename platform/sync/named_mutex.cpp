#include "platform/sync/named_mutex.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::sync {
namespace {

// The folder, created private to the user; nothing when it cannot be made or is not ours (a
// shared /tmp must not let another user plant or watch our lock files).
bool ensurePrivateFolder(const std::string& folder) {
    std::string path = folder.substr(0, folder.size() - 1);  // without its trailing "/"
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// Mutex names may hold "/" (and Windows names often hold "\"); only "/" and "%" need escaping to
// make one file name, and "." / ".." are kept from naming folders.
std::string lockFilePath(std::string_view name) {
    std::string file;
    for (char c : name) {
        if (c == '/' || c == '%' || c == '\0') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            file += hex;
        } else {
            file += c;
        }
    }
    if (file.empty() || file == "." || file == "..") file = "%" + file;
    return mutexFolder() + file;
}

// Whether some process holds an flock on the file, from /proc/locks: probing with flock itself
// would make a program that starts at that very moment believe that another instance runs.
std::optional<bool> heldPerProcLocks(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    if (!locks) return std::nullopt;
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos) continue;
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF": the token "major:minor:inode".
        unsigned long major = 0, minor = 0;
        unsigned long long inode = 0;
        bool matched = false;
        std::istringstream fields(line);
        std::string field;
        while (!matched && fields >> field) {
            char tail = 0;
            matched = std::count(field.begin(), field.end(), ':') == 2 &&
                      std::sscanf(field.c_str(), "%lx:%lx:%llu%c", &major, &minor, &inode, &tail) == 3;
        }
        if (matched && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino) return true;
    }
    return false;
}

}  // namespace

std::string mutexFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = (runtime && *runtime) ? runtime : "/tmp";
    if (base.back() != '/') base += '/';
    return base + "qorda-mutex-" + std::to_string(::getuid()) + "/";
}

NamedMutex::NamedMutex(std::string_view name) {
    if (!ensurePrivateFolder(mutexFolder())) return;
    fd_ = ::open(lockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) {
            alreadyExists_ = true;
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

NamedMutex::~NamedMutex() {
    // The file stays: removing it could let a newcomer lock a fresh file while another process
    // still holds the old one.
    if (fd_ >= 0) ::close(fd_);
}

bool namedMutexExists(std::string_view name) {
    int fd = ::open(lockFilePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool held = false;
    if (::fstat(fd, &st) == 0) {
        if (std::optional<bool> listed = heldPerProcLocks(st)) {
            held = *listed;
        } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            held = errno == EWOULDBLOCK;
        }
    }
    ::close(fd);
    return held;
}

}  // namespace platform::sync
