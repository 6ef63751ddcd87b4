// printf-style formatting of log lines and request bodies, of any length.
#pragma once

#include <string>

namespace transfer::session {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes a formatted plain line to the diagnostic log.
void logPlain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace transfer::session
