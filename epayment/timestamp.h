// Timestamps of the message and the reply: 16 ASCII digits YYYYMMDDhhmmsscc (cc hundredths of a
// second), UTC, and the 64-bit time they stand for: 100-nanosecond units since 1601-01-01 00:00 UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace epayment {

using FileTime = int64_t;

inline constexpr FileTime kFileTimeUnitsPerSecond = 10'000'000;
inline constexpr std::size_t kTimestampLength = 16;

// The conversions to and from the system clock; nothing outside the range of FileTime values
// (before 1601).
bool fileTimeFromClock(std::chrono::system_clock::time_point when, FileTime& out);
std::chrono::system_clock::time_point clockFromFileTime(FileTime when);

// TOLV_OK, or TOLV_E_TIME_CONVERSION (logged as a failed "SystemTimeToFileTime") when the text is
// not 16 digits or names an impossible date or time.
int parseTimestamp(std::string_view digits, FileTime& out);

// TOLV_OK, or TOLV_E_TIME_CONVERSION (logged as a failed "FileTimeToSystemTime") for a time that
// has no four-digit year. Hundredths are rounded: (milliseconds + 5) / 10, at most 99.
int formatTimestamp(FileTime when, std::string& out);

}  // namespace epayment
