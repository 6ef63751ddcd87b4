#include "transfer-common/proxy/script_evaluation.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "transfer-common/proxy/script_evaluation_record.h"

namespace transfer::proxy {
namespace {

constexpr const char* kEvaluatorName = "qorda-pac-eval";

// An answer longer than this is cut; real answers are a few dozen bytes.
constexpr std::size_t kMaxRecordSize = 64 * 1024;

std::atomic<int> inFlight{0};

bool isProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The evaluator program: next to the running program (the suite's programs and the hosts of its
// controls), else in the suite's install root.
std::string findEvaluator() {
    std::string folder = platform::process::currentProgramFolder();
    if (!folder.empty() && isProgram(folder + kEvaluatorName)) return folder + kEvaluatorName;
    auto root = platform::registry::getString(platform::registry::Hive::LocalMachine, "Software\\Orvalis",
                                              "InstallRoot");
    std::string installed = root ? *root : std::string();
    if (!installed.empty() && installed.back() != '/') installed += '/';
    return installed + kEvaluatorName;
}

// The script text as the evaluator's standard input: a memory file, so the evaluation thread does
// not have to feed a pipe while it waits for the outcome.
int scriptInput(const std::string& text) {
    int fd = ::memfd_create("qorda-pac-script", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(written);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The child between fork and exec. The program has other threads, whose locks the child may have
// inherited held, so only async-signal-safe calls are made here: everything that allocates was
// prepared by the parent.
[[noreturn]] void execEvaluator(const char* path, char* const* argv, int outcomeFd, int inputFd, pid_t parent,
                                unsigned alarmSeconds) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The alarm must end the child whatever the program did with SIGALRM or the thread's mask;
    // both the disposition and the mask would pass through exec.
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(alarmSeconds);

    // Standard input is the script (or nothing), standard output nothing: a reader of the
    // program's output must not wait for the child. The error stream stays for diagnostics.
    // Descriptors go out of the way first, so that no dup2 below overwrites another's source.
    int outcome = ::fcntl(outcomeFd, F_DUPFD_CLOEXEC, 10);
    int input = inputFd >= 0 ? ::fcntl(inputFd, F_DUPFD_CLOEXEC, 10) : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (outcome < 0 || input < 0 || nothing < 0) ::_exit(1);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(nothing, STDOUT_FILENO) < 0 ||
        ::dup2(outcome, record::kOutcomeDescriptor) < 0)
        ::_exit(1);
    // Only the standard streams and the outcome pipe reach the evaluator: the pipes of other
    // evaluations must see their end when their own child ends.
    ::close_range(record::kOutcomeDescriptor + 1, ~0U, 0);
    ::execv(path, argv);
    ::_exit(127);
}

void publishError(ScriptEvaluation& request, EvaluationFailure failure, std::string text) {
    request.error = std::move(text);
    request.failure = failure;
    request.state.store(ScriptEvaluation::Failed, std::memory_order_release);
}

void publishRecord(ScriptEvaluation& request, const std::string& bytes) {
    uint32_t number = 0;
    std::memcpy(&number, bytes.data() + 2, sizeof number);
    auto failure = static_cast<EvaluationFailure>(bytes[1]);
    std::string text = bytes.substr(record::kHeaderSize);
    switch (bytes[0]) {
    case record::kAnswer:
        request.answer = std::move(text);
        request.state.store(ScriptEvaluation::Answered, std::memory_order_release);
        break;
    case record::kInitialiseFailed:
        publishError(request, failure, "InternetInitializeAutoProxyDll failed, error: " + std::to_string(number));
        break;
    default:
        publishError(request, failure, "InternetGetProxyInfo  failed: lastError: " + std::to_string(number));
        break;
    }
}

void runEvaluation(const std::shared_ptr<ScriptEvaluation>& request, const EvaluationLimits& limits) {
    static const std::string evaluator = findEvaluator();
    std::vector<std::string> arguments{evaluator, request->url, request->host,
                                       std::to_string(limits.callLimit.count())};
    if (request->scriptIsText) {
        arguments.push_back("--text");
    } else {
        arguments.push_back("--file");
        arguments.push_back(request->scriptPath);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto waitLimit = std::chrono::duration_cast<std::chrono::seconds>(limits.pollInterval * limits.maxPolls);
    const unsigned alarmSeconds = static_cast<unsigned>(waitLimit.count()) + 5;

    int input = -1;
    if (request->scriptIsText && (input = scriptInput(request->scriptText)) < 0) {
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetInitializeAutoProxyDll failed, error: " + std::to_string(errno));
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        int error = errno;
        if (input >= 0) ::close(input);
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetInitializeAutoProxyDll failed, error: " + std::to_string(error));
        return;
    }
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) execEvaluator(evaluator.c_str(), argv.data(), fds[1], input, parent, alarmSeconds);
    int forkError = errno;
    ::close(fds[1]);
    if (input >= 0) ::close(input);
    if (child < 0) {
        ::close(fds[0]);
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetInitializeAutoProxyDll failed, error: " + std::to_string(forkError));
        return;
    }

    std::string received;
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
        if (received.size() < kMaxRecordSize)
            received.append(block, std::min(static_cast<std::size_t>(got), kMaxRecordSize - received.size()));
    }
    ::close(fds[0]);
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!ended) return;  // given up: nobody reads the outcome any more

    // Only a child that ended by itself has written its whole record.
    if (WIFEXITED(status) && received.size() >= record::kHeaderSize) {
        publishRecord(*request, received);
    } else if ((WIFSIGNALED(status) && WTERMSIG(status) != SIGALRM) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
        publishError(*request, EvaluationFailure::EngineFailure,
                     "InternetGetProxyInfo  failed: lastError: " + std::to_string(record::kProcessAbortedError));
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
