/*
 * Evaluates a local proxy script for one URL and turns the outcome into the
 * VLM_GetPACFileProxyInfo contract. The public entry clears both outputs, checks the arguments and
 * catches any exception from the work. evaluate takes the host from the URL, starts an evaluation
 * in the background, waits under the given limits, and then either parses the script's answer into
 * a list or sets an error number and a message. Every return path sets the last error, with zero
 * on success.
 */
#include "transfer-common/proxy/pac_file_proxy.h"

#include "transfer-common/proxy/message_text.h"
#include "transfer-common/proxy/script_answer.h"
#include "transfer-common/proxy/winhttp_proxy.h"

namespace transfer::proxy {
namespace {

// Maps the evaluator's failure kind to a winhttp error number; every other kind, engine failures
// included, becomes the auto-proxy service error.
unsigned long errorNumberOf(EvaluationFailure failure) {
    switch (failure) {
    case EvaluationFailure::ScriptUnreadable: return winhttp::kErrorUnableToDownloadScript;
    case EvaluationFailure::ScriptError: return winhttp::kErrorBadAutoProxyScript;
    default: return winhttp::kErrorAutoProxyServiceError;
    }
}

int evaluate(const char* scriptPath, const char* url, std::optional<ProxyList>& list,
             std::optional<std::string>& message, const EvaluationLimits& limits) {
    auto host = hostOfUrl(url);
    if (!host) {
        winhttp::setLastError(winhttp::kErrorInvalidUrl);
        return 0;
    }
    // The request is shared with the evaluation thread, which keeps it alive after this call when
    // the wait gives up.
    auto request = std::make_shared<ScriptEvaluation>();
    request->scriptPath = scriptPath;
    request->url = url;
    request->host = *host;
    if (!startEvaluation(request, limits)) {
        winhttp::setLastError(winhttp::kErrorAutoProxyServiceError);
        message = "VLM_GetPACFileProxyInfo unhandled exception";
        return 0;
    }

    std::string error;
    switch (waitForEvaluation(*request, limits)) {
    case ScriptEvaluation::Answered: {
        ProxyList parsed = listFromEntries(parseScriptAnswer(request->answer));
        // A DIRECT answer parses to no entries, so the list stays unset while the call still
        // succeeds with 1.
        if (!parsed.empty()) list = std::move(parsed);
        winhttp::setLastError(0);
        return 1;
    }
    case ScriptEvaluation::Failed:
        error = request->error;
        winhttp::setLastError(errorNumberOf(request->failure));
        break;
    case ScriptEvaluation::Pending:
        error = "procesing time exceeding 15 sec";
        winhttp::setLastError(winhttp::kErrorTimeout);
        break;
    }
    message = formatMessage("VLM_GetPACFileProxyInfo failed, Details %s", error.c_str());
    return 0;
}

}  // namespace

int getPacFileProxyInfo(const char* scriptPath, const char* url, std::optional<ProxyList>& list,
                        std::optional<std::string>& message, const EvaluationLimits& limits) {
    list.reset();
    message.reset();
    if (!scriptPath || !url) {
        winhttp::setLastError(winhttp::kErrorInvalidUrl);
        return 0;
    }
    try {
        return evaluate(scriptPath, url, list, message, limits);
    } catch (...) {
        list.reset();
        message = "VLM_GetPACFileProxyInfo unhandled exception";
        winhttp::setLastError(winhttp::kErrorAutoProxyServiceError);
        return 0;
    }
}

}  // namespace transfer::proxy

int VLM_GetPACFileProxyInfo(const char* scriptPath, const char* url, std::optional<transfer::proxy::ProxyList>& list,
                            std::optional<std::string>& message) {
    return transfer::proxy::getPacFileProxyInfo(scriptPath, url, list, message, {});
}
