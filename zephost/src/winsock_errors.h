// Error numbers as the library's callers know them: Winsock numbers, mapped from errno and
// from resolver failures.
#pragma once

namespace zephost {

inline constexpr int kWsaBase = 10000;
inline constexpr int kWsaNotSocket = 10038;
inline constexpr int kWsaInvalid = 10022;

// The Winsock number for an errno value (an unknown one gives WSASYSCALLFAILURE, 10107).
int winsockError(int errnoValue);

// The Winsock number for a getaddrinfo failure; errnoValue serves EAI_SYSTEM.
int winsockResolveError(int eaiValue, int errnoValue);

// A transport result for a failed socket call: the Winsock number minus 10000.
inline int socketResult(int errnoValue) { return winsockError(errnoValue) - kWsaBase; }

}  // namespace zephost
