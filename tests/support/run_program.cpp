/*
 * Starts child programs with posix_spawnp and, for runProgram, collects what they write through a
 * poll loop. runProgram makes three close-on-exec pipes and spawns the program with the child ends
 * on descriptors 0 to 2, using this process's environment plus the requested changes. It then
 * closes those child ends in the parent and loops every 50 ms: it drains both output pipes, feeds
 * standard input in chunks, and reaps the child with WNOHANG until it exits or the deadline kills
 * it. startProgram, waitProgram and stopProgram share spawn but leave the child's lifetime to the
 * caller.
 */
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of one pipe. Each end becomes -1 once closed, so the destructor and repeated
// close calls never close a descriptor twice. O_CLOEXEC keeps every end out of the child except
// the ones spawn duplicates onto 0, 1 and 2.
struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// Drops every inherited entry whose name is a key of changes, whether set or removed, then appends
// the set ones. With A=0, B=2, C=3 and changes {A: 1, B: nothing}, the result is C=3, A=1. An
// entry with no '=' is compared as a whole.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string line = *entry;
        if (!changes.count(line.substr(0, line.find('=')))) result.push_back(std::move(line));
    }
    for (const auto& [name, value] : changes)
        if (value) result.push_back(name + "=" + *value);
    return result;
}

// The pointers borrow from strings, which must outlive the spawn call. The trailing null ends the
// array as exec expects, and const_cast only matches posix_spawn's parameter type.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>* environment, int in, int out,
            int err) {
    if (arguments.empty()) throw std::invalid_argument("no program");
    std::vector<char*> argv = pointers(arguments);
    // Stays empty when environment is null, and the child then inherits environ instead.
    std::vector<char*> envp = environment ? pointers(*environment) : std::vector<char*>{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves that stream as the parent's own.
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

// Appends what can be read now; false at end of file.
bool drain(int fd, std::string& into) {
    char block[8192];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            into.append(block, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // A read error other than EAGAIN counts as end of file too, so the caller closes that
        // pipe.
        return got < 0 && errno == EAGAIN;
    }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    // Input the program does not read must not end the test.
    static std::once_flag ignorePipeSignal;
    std::call_once(ignorePipeSignal, [] { std::signal(SIGPIPE, SIG_IGN); });

    Pipe in, out, err;
    const std::vector<std::string> environment = environmentWith(options.environment);
    pid_t pid = spawn(arguments, &environment, in.read, out.write, options.errorsIntoOutput ? out.write : err.write);
    // Closing the parent's copies of the child ends is what lets reads see end of file. It also
    // lets writes to the child's input fail once the child and its children have let go of the
    // pipe.
    in.closeRead();
    out.closeWrite();
    err.closeWrite();
    // Non-blocking, so neither drain nor a large write can stall the loop while the child is
    // blocked on the other stream.
    for (int fd : {in.write, out.read, err.read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
    // Closed at once so the child reads end of file immediately.
    if (input.empty()) in.closeWrite();

    ProgramRun run;
    const auto deadline = Clock::now() + options.limit;
    int status = 0;
    bool exited = false;
    while (!exited) {
        // poll ignores entries whose descriptor is -1, so closed streams drop out without
        // rebuilding the array.
        pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
        ::poll(fds, 3, 50);
        // Drained on every pass, whatever poll reported; with nothing pending, drain just returns
        // true on EAGAIN.
        if (out.read >= 0 && !drain(out.read, run.out)) out.closeRead();
        if (err.read >= 0 && !drain(err.read, run.err)) err.closeRead();
        if (in.write >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t written = ::write(in.write, input.data(), input.size());
            if (written > 0) input.remove_prefix(static_cast<size_t>(written));
            // With SIGPIPE ignored, writing after the child has closed its input fails with EPIPE,
            // and this closes our end rather than ending the test.
            if (input.empty() || (written < 0 && errno != EAGAIN && errno != EINTR)) in.closeWrite();
        }
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        // Checked only after a failed reap, so a child that exits exactly at the deadline is not
        // reported as timed out.
        if (!exited && Clock::now() >= deadline) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            exited = true;
        }
    }
    // What the program wrote before it ended; its own children may still hold the pipes open.
    if (out.read >= 0) drain(out.read, run.out);
    if (err.read >= 0) drain(err.read, run.err);
    // A timed-out run ends by SIGKILL, so status stays -1 and signal carries SIGKILL.
    if (WIFEXITED(status) && !run.timedOut) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

ProgramRun runCommand(const std::string& commandLine, const RunOptions& options) {
    return runProgram({"/bin/sh", "-c", commandLine}, options);
}

pid_t startProgram(const std::vector<std::string>& arguments, int stdoutFd) {
    return spawn(arguments, nullptr, -1, stdoutFd, -1);
}

int waitProgram(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

void stopProgram(pid_t pid, std::chrono::milliseconds grace) {
    // kill with 0 or a negative pid would signal a process group or every process, so those values
    // are refused.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // Blocks until the SIGKILLed child is reaped, so no zombie is left behind.
    waitProgram(pid);
}

}  // namespace test_support
