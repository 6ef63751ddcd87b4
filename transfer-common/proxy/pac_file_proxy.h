// VLM_GetPACFileProxyInfo: the proxies that a local proxy script file names for a URL.
#pragma once

#include "transfer-common/proxy/proxy_list.h"
#include "transfer-common/proxy/script_evaluation.h"

#include <optional>
#include <string>

// Evaluates the script file for the URL on an evaluation thread, waiting for at most 15 seconds.
// Returns 1 with the parsed entries (no list when the script answers DIRECT), or 0 with a message
// "VLM_GetPACFileProxyInfo failed, Details ..." (none for a missing argument or a URL without
// "://"). A failure also leaves its WinHTTP error number as the thread's last error: 12167 for an
// unreadable file, 12166 for a failing script, 12002 for running past the limit, 12005 for a
// missing argument or URL, 12178 when the engine cannot run.
int VLM_GetPACFileProxyInfo(const char* scriptPath, const char* url, std::optional<transfer::proxy::ProxyList>& list,
                            std::optional<std::string>& message);

namespace transfer::proxy {

// The same with other limits (tests).
int getPacFileProxyInfo(const char* scriptPath, const char* url, std::optional<ProxyList>& list,
                        std::optional<std::string>& message, const EvaluationLimits& limits);

}  // namespace transfer::proxy
