#include "platform/files/temp_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::files {

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Another user can write in the folder: it grants group or world write, or it belongs to someone
// other than the user and root.
bool writableByOthers(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != ::geteuid() && info.st_uid != 0);
}

}  // namespace

std::string tempBase() {
    const char* tmpdir = std::getenv("TMPDIR");
    return withSlash((tmpdir && *tmpdir) ? tmpdir : "/tmp");
}

TempFolder privateTempFolder() {
    const std::string base = tempBase();
    struct stat info {};
    // A missing or unreadable base is the caller's to handle (it has no files to protect).
    if (::stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !writableByOthers(info))
        return TempFolder{base, {}};

    // Without a trailing "/": with one, lstat would follow a link planted under the name.
    const std::string name = base + "qorda-" + std::to_string(::geteuid());
    const std::string folder = name + "/";
    // Without the sticky bit anyone who may write in the base may also rename the user's folder
    // away and put a link of theirs in its place after the checks below.
    if ((info.st_mode & S_ISVTX) == 0)
        return TempFolder{{}, "the temporary folder " + base + " is open to other users without the sticky bit"};
    if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST)
        return TempFolder{{}, "cannot create the temporary folder " + folder + ": " + std::strerror(errno)};
    struct stat own {};
    if (::lstat(name.c_str(), &own) != 0)
        return TempFolder{{}, "cannot examine the temporary folder " + folder + ": " + std::strerror(errno)};
    if (!S_ISDIR(own.st_mode)) return TempFolder{{}, "the temporary folder " + folder + " is not a folder"};
    if (own.st_uid != ::geteuid())
        return TempFolder{{}, "the temporary folder " + folder + " belongs to user " + std::to_string(own.st_uid)};
    if ((own.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(own.st_mode & 07777));
        return TempFolder{{}, "the temporary folder " + folder + " is open to other users (mode " + mode + ")"};
    }
    return TempFolder{folder, {}};
}

std::string systemTempPath() {
    TempFolder folder = privateTempFolder();
    if (folder.path.empty()) {
        // Said once per process: every caller gets "" and writes nothing.
        static bool said = false;
        if (!said) std::fprintf(stderr, "qorda: %s; no temporary file is written\n", folder.problem.c_str());
        said = true;
    }
    return folder.path;
}

std::optional<std::string> createTempFileName(std::string_view folder, std::string_view prefix) {
    std::string base(folder.empty() ? std::string_view("./") : folder);
    if (base.back() != '/') base += '/';
    base.append(prefix.substr(0, 3));

    // Like Windows, start from a number taken from the clock and count up through all 65535
    // possible numbers; mixing in the process id spreads processes started at the same moment.
    auto ticks = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
    unsigned start = ((ticks ^ (static_cast<unsigned>(::getpid()) << 4)) % 0xFFFF) + 1;
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        unsigned number = ((start - 1 + i) % 0xFFFF) + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        std::string path = base + hex + ".tmp";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;  // folder missing, not writable, full ...
    }
    return std::nullopt;
}

}  // namespace platform::files
