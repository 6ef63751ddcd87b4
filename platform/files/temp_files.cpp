#include "platform/files/temp_files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform::files {

std::string systemTempPath() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

std::optional<std::string> createTempFileName(std::string_view folder, std::string_view prefix) {
    std::string base(folder.empty() ? std::string_view("./") : folder);
    if (base.back() != '/') base += '/';
    base.append(prefix.substr(0, 3));

    // Like Windows, start from a number taken from the clock and count up through all 65535
    // possible numbers; mixing in the process id spreads processes started at the same moment.
    auto ticks = static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() / 1000);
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
