// The lookup's messages: printf-formatted texts of at most 160 characters.
#pragma once

#include <string>

namespace transfer::proxy {

inline constexpr std::size_t kMaxMessageLength = 160;

// The formatted text, cut after kMaxMessageLength characters.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace transfer::proxy
