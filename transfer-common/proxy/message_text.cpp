/*
 * Formats the lookup's log messages printf-style through a fixed stack buffer.
 */
#include "transfer-common/proxy/message_text.h"

#include <cstdarg>
#include <cstdio>

namespace transfer::proxy {

std::string formatMessage(const char* format, ...) {
    char text[kMaxMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf writes at most 160 characters plus the NUL; a negative length means formatting
    // failed and gives an empty string.
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return length < 0 ? std::string() : std::string(text);
}

}  // namespace transfer::proxy
