#include "transfer-common/proxy/script_evaluation.h"

#include <pacparser.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace transfer::proxy {
namespace {

// The error number of a script that does not compile or whose FindProxyForURL fails
// (ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT); of a child that ended without an outcome
// (ERROR_PROCESS_ABORTED).
constexpr uint32_t kBadScriptError = 12166;
constexpr uint32_t kProcessAbortedError = 1067;

// An answer longer than this is cut; real answers are a few dozen bytes.
constexpr std::size_t kMaxRecordSize = 64 * 1024;

std::atomic<int> inFlight{0};

// The child's outcome on the pipe: kind, failure, error number (4 bytes), text.
enum RecordKind : char { kAnswer = 'A', kInitialiseFailed = 'I', kFindFailed = 'F' };
constexpr std::size_t kRecordHeaderSize = 6;

int quietErrorPrinter(const char*, va_list) { return 0; }

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

[[noreturn]] void report(int fd, RecordKind kind, EvaluationFailure failure, uint32_t number,
                         const std::string& text = {}) {
    std::string record(kRecordHeaderSize, '\0');
    record[0] = kind;
    record[1] = static_cast<char>(failure);
    std::memcpy(&record[2], &number, sizeof number);
    record += text;
    writeAll(fd, record);
    ::_exit(0);
}

bool readScriptFile(const std::string& path, std::string& text, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    char block[8192];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// The child: runs the engine once and reports on the pipe. Never returns.
[[noreturn]] void runChild(const ScriptEvaluation& request, int pipeFd, pid_t parent, const EvaluationLimits& limits) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The alarm must end the child whatever the program did with SIGALRM or the thread's mask.
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    auto waitLimit = limits.pollInterval * limits.maxPolls;
    ::alarm(static_cast<unsigned>(std::chrono::duration_cast<std::chrono::seconds>(waitLimit).count()) + 5);

    // Keep only the standard streams and the pipe: the pipes of other evaluations must see their
    // end when their own child ends.
    constexpr int kPipe = 3;
    if (pipeFd != kPipe) {
        ::dup2(pipeFd, kPipe);
        ::close(pipeFd);
    }
    if (::close_range(kPipe + 1, ~0U, 0) != 0) {
        long limit = ::sysconf(_SC_OPEN_MAX);
        for (int fd = kPipe + 1; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) ::close(fd);
    }
    // Nor the program's input and output: a reader of the program's output must not wait for the
    // child. The error stream stays for diagnostics of the engine.
    int nothing = ::open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        if (nothing > kPipe) ::close(nothing);
    }

    pacparser_set_error_printer(quietErrorPrinter);
    std::string script = request.scriptText;
    if (!request.scriptIsText) {
        int error = 0;
        script.clear();
        if (!readScriptFile(request.scriptPath, script, error))
            report(kPipe, kInitialiseFailed, EvaluationFailure::ScriptUnreadable, static_cast<uint32_t>(error));
    }
    if (!pacparser_init()) report(kPipe, kInitialiseFailed, EvaluationFailure::EngineFailure, kProcessAbortedError);
    if (!pacparser_parse_pac_string(script.c_str()))
        report(kPipe, kInitialiseFailed, EvaluationFailure::ScriptError, kBadScriptError);

    auto started = std::chrono::steady_clock::now();
    const char* answer = pacparser_find_proxy(request.url.c_str(), request.host.c_str());
    if (std::chrono::steady_clock::now() - started > limits.callLimit) ::_exit(0);
    if (!answer) report(kPipe, kFindFailed, EvaluationFailure::ScriptError, kBadScriptError);
    report(kPipe, kAnswer, EvaluationFailure::None, 0, answer);
}

void publishError(ScriptEvaluation& request, EvaluationFailure failure, std::string text) {
    request.error = std::move(text);
    request.failure = failure;
    request.state.store(ScriptEvaluation::Failed, std::memory_order_release);
}

void publishRecord(ScriptEvaluation& request, const std::string& record) {
    uint32_t number = 0;
    std::memcpy(&number, record.data() + 2, sizeof number);
    auto failure = static_cast<EvaluationFailure>(record[1]);
    std::string text = record.substr(kRecordHeaderSize);
    switch (record[0]) {
    case kAnswer:
        request.answer = std::move(text);
        request.state.store(ScriptEvaluation::Answered, std::memory_order_release);
        break;
    case kInitialiseFailed:
        publishError(request, failure, "InternetInitializeAutoProxyDll failed, error: " + std::to_string(number));
        break;
    default:
        publishError(request, failure, "InternetGetProxyInfo  failed: lastError: " + std::to_string(number));
        break;
    }
}

void runEvaluation(const std::shared_ptr<ScriptEvaluation>& request, const EvaluationLimits& limits) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetInitializeAutoProxyDll failed, error: " + std::to_string(errno));
        return;
    }
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        // The child never returns into the thread's code: an exception ending the forked copy of
        // the thread would run the program's exit handlers in the child.
        try {
            ::close(fds[0]);
            runChild(*request, fds[1], parent, limits);
        } catch (...) {}
        ::_exit(1);
    }
    int forkError = errno;
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetInitializeAutoProxyDll failed, error: " + std::to_string(forkError));
        return;
    }

    std::string record;
    bool ended = false;
    int interval = static_cast<int>(limits.pollInterval.count());
    while (!request->abandoned.load(std::memory_order_acquire)) {
        pollfd ready{fds[0], POLLIN, 0};
        int count = ::poll(&ready, 1, interval > 0 ? interval : 1);
        if (count < 0 && errno != EINTR) break;
        if (count <= 0) continue;
        char block[4096];
        ssize_t got = ::read(fds[0], block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            ended = got == 0;
            break;
        }
        if (record.size() < kMaxRecordSize)
            record.append(block, std::min(static_cast<std::size_t>(got), kMaxRecordSize - record.size()));
    }
    ::close(fds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!ended) return;  // given up: nobody reads the outcome any more

    // Only a child that ended by itself has written its whole record.
    if (WIFEXITED(status) && record.size() >= kRecordHeaderSize) {
        publishRecord(*request, record);
    } else if ((WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetGetProxyInfo  failed: lastError: " + std::to_string(kProcessAbortedError));
    }
    // Otherwise the call took longer than the call limit: nothing is set.
}

}  // namespace

std::optional<std::string> hostOfUrl(std::string_view url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    return std::string(rest.substr(0, rest.find(':')));
}

bool startEvaluation(const std::shared_ptr<ScriptEvaluation>& request, const EvaluationLimits& limits) {
    inFlight.fetch_add(1);
    try {
        std::thread([request, limits] {
            try {
                runEvaluation(request, limits);
            } catch (...) {
                // Out of memory while assembling the outcome: the caller sees no outcome.
            }
            inFlight.fetch_sub(1);
        }).detach();
        return true;
    } catch (...) {
        inFlight.fetch_sub(1);
        return false;
    }
}

ScriptEvaluation::State waitForEvaluation(ScriptEvaluation& request, const EvaluationLimits& limits) {
    // The looks keep to their schedule (one per interval from the start), so that the time a late
    // wake-up costs does not add up over the looks and the wait ends when its limit is reached.
    auto started = std::chrono::steady_clock::now();
    for (int look = 0; look < limits.maxPolls; ++look) {
        std::this_thread::sleep_until(started + limits.pollInterval * (look + 1));
        auto state = static_cast<ScriptEvaluation::State>(request.state.load(std::memory_order_acquire));
        if (state != ScriptEvaluation::Pending) return state;
    }
    request.abandoned.store(true, std::memory_order_release);
    return ScriptEvaluation::Pending;
}

int evaluationsInFlight() { return inFlight.load(); }

bool waitForEvaluationsToEnd(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (inFlight.load() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace transfer::proxy
