/*
 * Formats printf-style text of any length into a std::string, either to return it or to write it
 * as a line to the diagnostic log.
 */
#include "transfer-common/session/log_text.h"

#include "transfer-common/diagnostic_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace transfer::session {
namespace {

std::string vformat(const char* fmt, va_list args) {
    va_list copy;
    // The first vsnprintf consumes its argument list, so it works on a copy and the original list
    // stays usable for the second pass.
    va_copy(copy, args);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (length < 0) return {};
    // A 600-character result does not fit in 512 bytes, so a 601-byte buffer is filled again from
    // the original arguments.
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), fmt, args);
    return std::string(large.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    return text;
}

void logPlain(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    diag::writeLine(text.c_str());
}

}  // namespace transfer::session
