// The outcome of one proxy script evaluation as the evaluator program writes it on its outcome
// descriptor: kind (1 byte), failure (1 byte), error number (4 bytes, native order), then the text
// (the answer, or nothing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace transfer::proxy::record {

enum Kind : char { kAnswer = 'A', kInitialiseFailed = 'I', kFindFailed = 'F' };
constexpr std::size_t kHeaderSize = 6;

// The descriptor the evaluator writes its outcome on.
constexpr int kOutcomeDescriptor = 3;

// The error number of a script that does not compile or whose FindProxyForURL fails
// (ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT); of an engine that did not start or a child that ended
// without an outcome (ERROR_PROCESS_ABORTED).
constexpr uint32_t kBadScriptError = 12166;
constexpr uint32_t kProcessAbortedError = 1067;

}  // namespace transfer::proxy::record
