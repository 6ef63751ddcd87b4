// Running a program to its end in a test: arguments, environment and standard input in; exit
// status, standard output and standard error out; bounded in time.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

struct RunOptions {
    // Set (a value) or removed (nothing) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment{};
    // Standard input; without it the program reads end of file at once.
    std::optional<std::string> input{};
    // Past this the program is killed and the run reports timedOut.
    std::chrono::milliseconds limit = std::chrono::seconds(60);
    // Standard error goes into `out` as well, interleaved as written (2>&1).
    bool errorsIntoOutput = false;
};

struct ProgramRun {
    int status = -1;  // exit code; -1 when the program did not exit by itself
    int signal = 0;   // the signal that ended it, if one did
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs arguments[0] (searched on PATH when it has no '/') with the rest as its arguments. What
// the program's own children write after it has ended is not waited for. Throws when the program
// cannot be started.
ProgramRun runProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});
// Runs a command line through /bin/sh -c.
ProgramRun runCommand(const std::string& commandLine, const RunOptions& options = {});

// Starts a program that runs beside the test (a server); its standard output goes to stdoutFd
// when one is given. Throws when it cannot be started.
pid_t startProgram(const std::vector<std::string>& arguments, int stdoutFd = -1);
// Waits for it to end: its raw wait status.
int waitProgram(pid_t pid);
// Ends it: SIGTERM, and SIGKILL when it has not ended after `grace`.
void stopProgram(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace test_support
