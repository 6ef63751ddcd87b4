#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::process {
namespace {

constexpr unsigned long kFileNotFound = 2;
constexpr unsigned long kPathNotFound = 3;
constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kBadExeFormat = 193;
constexpr unsigned long kInternalError = 1359;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool folderExists(const std::string& program) {
    auto slash = program.find_last_of('/');
    if (slash == std::string::npos) return true;
    std::string folder = slash == 0 ? "/" : program.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned long windowsError(int error, const std::string& program) {
    switch (error) {
    case ENOENT: return folderExists(program) ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kAccessDenied;
    case ENOEXEC: return kBadExeFormat;
    default: return kInternalError;
    }
}

bool isProgramFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where an unquoted program path ends: at the first blank, unless that names no file and a longer
// prefix ending at a later blank does ("/opt/Orvalis Bank/QordaBulkup token"), the way CreateProcess
// tries the prefixes of an unquoted path in turn.
size_t programEnd(std::string_view commandLine) {
    size_t first = 0;
    while (first < commandLine.size() && !isBlank(commandLine[first])) ++first;
    if (first == commandLine.size() || commandLine.substr(0, first).find('/') == std::string_view::npos ||
        isProgramFile(std::string(commandLine.substr(0, first))))
        return first;
    for (size_t blank = first + 1; blank < commandLine.size(); ++blank) {
        if (!isBlank(commandLine[blank])) continue;
        if (isProgramFile(std::string(commandLine.substr(0, blank)))) return blank;
    }
    if (isProgramFile(std::string(commandLine))) return commandLine.size();
    return first;
}

// The program path and the one argument of a command line.
struct SplitLine {
    std::string program;
    std::string argument;
};

SplitLine splitCommandLine(std::string_view commandLine) {
    while (!commandLine.empty() && isBlank(commandLine.front())) commandLine.remove_prefix(1);
    SplitLine split;
    std::string_view rest;
    if (!commandLine.empty() && commandLine.front() == '"') {
        // A quoted program path, as CreateProcess also accepts it.
        size_t close = commandLine.find('"', 1);
        split.program = std::string(commandLine.substr(1, close == std::string_view::npos ? close : close - 1));
        size_t after = close == std::string_view::npos ? commandLine.size() : close + 1;
        rest = commandLine.substr(after);
        if (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    } else {
        size_t blank = programEnd(commandLine);
        split.program = std::string(commandLine.substr(0, blank));
        rest = blank < commandLine.size() ? commandLine.substr(blank + 1) : std::string_view();
    }
    split.argument = std::string(rest);
    return split;
}

}  // namespace

ProgramFile::ProgramFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ProgramFile::~ProgramFile() {
    if (fd_ >= 0) ::close(fd_);
}

// A file that could not be opened gives a path that reads as nothing.
std::string ProgramFile::contentPath() const {
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

StartResult startProcess(const ProgramFile& file, std::string_view commandLine) {
    StartResult result;
    SplitLine split = splitCommandLine(commandLine);
    if (!file.isOpen() || split.program.empty()) {
        result.error = kFileNotFound;
        return result;
    }
    std::vector<char*> argv{split.program.data()};
    if (!split.argument.empty()) argv.push_back(split.argument.data());
    argv.push_back(nullptr);

    // The child tells why its exec failed through a pipe that the exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = kInternalError;
        return result;
    }
    const int fd = file.descriptor();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        result.error = kInternalError;
        return result;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here: the parent may have threads. The child starts
        // like a fresh process: default signal handling, nothing blocked, no descriptor of ours
        // beyond the standard three (the program's and the pipe's close at the exec).
        for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int low = std::min(fd, report[1]), high = std::max(fd, report[1]);
        if (low > 3) ::close_range(3, static_cast<unsigned>(low - 1), 0);
        if (high - low > 1) ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
        ::close_range(static_cast<unsigned>(high + 1), ~0u, 0);
        ::fexecve(fd, argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] ssize_t ignored = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        ::waitpid(pid, &status, 0);  // the failed child is ours to reap
        result.error = windowsError(error, split.program);
        return result;
    }
    result.started = true;
    result.pid = pid;
    return result;
}

StartResult startProcess(std::string_view commandLine) {
    StartResult result;
    while (!commandLine.empty() && isBlank(commandLine.front())) commandLine.remove_prefix(1);

    std::string program;
    std::string_view rest;
    if (!commandLine.empty() && commandLine.front() == '"') {
        // A quoted program path, as CreateProcess also accepts it.
        size_t close = commandLine.find('"', 1);
        program = std::string(commandLine.substr(1, close == std::string_view::npos ? close : close - 1));
        size_t after = close == std::string_view::npos ? commandLine.size() : close + 1;
        rest = commandLine.substr(after);
        if (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    } else {
        size_t blank = programEnd(commandLine);
        program = std::string(commandLine.substr(0, blank));
        rest = blank < commandLine.size() ? commandLine.substr(blank + 1) : std::string_view();
    }
    if (program.empty()) {
        result.error = kFileNotFound;
        return result;
    }

    // Checked beforehand, since a failed exec in the child shows only as a bare errno.
    if (program.find('/') != std::string::npos) {
        struct stat st {};
        if (::stat(program.c_str(), &st) != 0) {
            result.error = windowsError(errno, program);
            return result;
        }
        if (S_ISDIR(st.st_mode)) {
            result.error = kAccessDenied;
            return result;
        }
    }

    std::string argument(rest);
    std::vector<char*> argv{program.data()};
    if (!argument.empty()) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // The child starts like a fresh process: default signal handling, nothing blocked, and no
    // descriptor of ours beyond the standard three.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    pid_t pid = -1;
    int rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                 : posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        result.error = windowsError(rc, program);
        return result;
    }
    result.started = true;
    result.pid = pid;
    return result;
}

std::string currentProgramPath() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return {};
    path.resize(static_cast<size_t>(n));
    return path;
}

std::string currentProgramFolder() {
    std::string path = currentProgramPath();
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform::process
