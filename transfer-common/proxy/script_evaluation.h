// Evaluation of a proxy script for one URL on a thread of its own, with the caller polling for the
// outcome for a limited time.
//
// The script engine (pacparser) keeps one global JavaScript context and offers no way to stop a
// script that runs on. So the evaluation thread does not run the script itself: it starts the
// evaluator program (qorda-pac-eval, next to the running program or in the install root) that
// runs the engine and writes the outcome into a pipe, and the thread reads that pipe. A program,
// not a forked copy of this one: a copy of a program with threads may hold locks it never frees.
// When the caller gives up waiting, it marks the request abandoned; the evaluation thread then
// kills the child, reaps it and ends, dropping its share of the request. A looping script thus
// costs neither a thread nor a process nor the engine beyond the wait, and the next evaluation
// starts from a clean engine. The child also dies with its thread (parent-death signal) and on an
// alarm a little after the longest wait.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace transfer::proxy {

// Why an evaluation failed; the caller turns it into an error number.
enum class EvaluationFailure {
    None,
    ScriptUnreadable,  // the script file could not be read
    ScriptError,       // the script did not compile, or FindProxyForURL failed
    EngineFailure,     // no child process, or it ended without an outcome
};

// One evaluation, shared between the waiting caller and the evaluation thread. The thread sets
// either the answer or the error once and then publishes `state`; the caller reads them only
// after seeing the state.
struct ScriptEvaluation {
    enum State { Pending, Answered, Failed };

    std::string scriptPath;  // a script file (an empty path is a file that cannot be read), or
    std::string scriptText;  // the script itself (used when scriptIsText is set)
    bool scriptIsText = false;
    std::string url;
    std::string host;

    std::string answer;
    std::string error;
    EvaluationFailure failure = EvaluationFailure::None;
    std::atomic<int> state{Pending};
    std::atomic<bool> abandoned{false};
};

struct EvaluationLimits {
    std::chrono::milliseconds pollInterval{50};
    int maxPolls = 300;                          // 15 seconds with the interval above
    std::chrono::milliseconds callLimit{10000};  // a FindProxyForURL call that takes longer sets nothing
};

// The host of a URL as the script gets it: the text after "://" up to the next "/" (or the end),
// cut at its first ":"; none without "://".
std::optional<std::string> hostOfUrl(std::string_view url);

// Starts the evaluation thread on the request. False when the thread cannot be started (the
// request then stays pending).
bool startEvaluation(const std::shared_ptr<ScriptEvaluation>& request, const EvaluationLimits& limits = {});

// Looks every poll interval whether the answer or the error has been set, for at most maxPolls
// looks. Gives up by marking the request abandoned; returns the state seen last.
ScriptEvaluation::State waitForEvaluation(ScriptEvaluation& request, const EvaluationLimits& limits = {});

// Evaluation threads that have not ended yet.
int evaluationsInFlight();
// Waits until every evaluation thread has ended, at most `limit`; true when none is left.
bool waitForEvaluationsToEnd(std::chrono::milliseconds limit);

}  // namespace transfer::proxy
