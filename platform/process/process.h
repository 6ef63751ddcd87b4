// Starting programs the way CreateProcess does with a command line: the program path runs up to the
// first blank (it is not quoted); everything after that blank reaches the program whole as one
// argument, so a token with blanks and quotes arrives unchanged. When the path up to the first blank
// names no file, longer prefixes ending at later blanks are tried in turn, as CreateProcess does, so
// a program in a folder with a blank still starts. The caller does not wait.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::process {

struct StartResult {
    bool started = false;
    pid_t pid = -1;
    // Windows error number when not started: 2 file not found, 3 path not found, 5 access denied,
    // 193 not an executable; other failures 1359 (internal error).
    unsigned long error = 0;
};

StartResult startProcess(std::string_view commandLine);

// A program file held open, so that what was checked is what starts even when another file takes
// its path meanwhile. Not copyable; closes the file when it goes.
class ProgramFile {
public:
    explicit ProgramFile(const std::string& path);  // opened for reading; see isOpen()
    ~ProgramFile();
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // A path that reaches the open file itself, never whatever its name now names.
    std::string contentPath() const;
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// startProcess for a program held open: the command line is split the same way (its program path
// becomes the first argument the program sees), but the file started is the open one.
StartResult startProcess(const ProgramFile& program, std::string_view commandLine);

// The path of the running program and its folder (with a trailing "/").
std::string currentProgramPath();
std::string currentProgramFolder();

}  // namespace platform::process
