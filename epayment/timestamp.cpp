/*
 * Converts between the 16-digit UTC timestamp text, FileTime counts and system_clock time points.
 * The text conversions go through std::chrono calendar types. On bad input or out-of-range times
 * they log a failed call and return TOLV_E_TIME_CONVERSION. The clock conversions only shift by
 * the 1970 offset, which is 11,644,473,600 seconds, or 116,444,736,000,000,000 units.
 */
#include "timestamp.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "control_log.h"
#include "return_codes.h"

namespace epayment {

namespace {

using namespace std::chrono;
using FileTimeUnits = duration<int64_t, std::ratio<1, kFileTimeUnitsPerSecond>>;

// Day zero of FileTime, and the origin for both the calendar arithmetic and kUnixEpochOffset.
constexpr sys_days kFileTimeEpoch = sys_days{year{1601} / January / 1};
// 1970-01-01 in FileTime units.
constexpr int64_t kUnixEpochOffset =
    duration_cast<FileTimeUnits>(sys_days{year{1970} / January / 1} - kFileTimeEpoch).count();
// 86,400 × 10,000,000 = 864,000,000,000 units a day, and one millisecond is 10,000 units.
constexpr int64_t kUnitsPerDay = 86400 * kFileTimeUnitsPerSecond;
constexpr int64_t kUnitsPerMillisecond = kFileTimeUnitsPerSecond / 1000;

// Windows' ERROR_INVALID_PARAMETER, what the calendar conversions fail with.
constexpr unsigned long kInvalidParameter = 87;

// Reads width digits from at. The caller must keep at + width within the text, which
// parseTimestamp ensures by checking the length first.
bool readNumber(std::string_view digits, std::size_t at, std::size_t width, int& out) {
    out = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        out = out * 10 + (digits[i] - '0');
    }
    return true;
}

}  // namespace

bool fileTimeFromClock(system_clock::time_point when, FileTime& out) {
    const int64_t sinceUnixEpoch = duration_cast<FileTimeUnits>(when.time_since_epoch()).count();
    // A time before the FileTime epoch would give a negative count, so it is refused.
    if (sinceUnixEpoch < -kUnixEpochOffset) return false;
    out = sinceUnixEpoch + kUnixEpochOffset;
    return true;
}

system_clock::time_point clockFromFileTime(FileTime when) {
    // The system clock counts nanoseconds in 64 bits, so it ends in 2262; later times saturate.
    using Clock = system_clock::duration;
    const int64_t sinceUnixEpoch = when - kUnixEpochOffset;
    const FileTimeUnits units{sinceUnixEpoch};
    // The comparison is made in FileTime units: the nanosecond limits are cast down rather than
    // units being cast up, so the check itself cannot overflow. The same holds for the lower
    // limit.
    if (units > duration_cast<FileTimeUnits>(Clock::max())) return system_clock::time_point::max();
    if (units < duration_cast<FileTimeUnits>(Clock::min())) return system_clock::time_point::min();
    return system_clock::time_point{duration_cast<Clock>(units)};
}

int parseTimestamp(std::string_view digits, FileTime& out) {
    int fields[7];
    static constexpr std::size_t kWidths[7] = {4, 2, 2, 2, 2, 2, 2};
    // Because the widths sum to 16, the length check keeps every readNumber call in bounds. The
    // loop stops at the first non-digit.
    bool valid = digits.size() == kTimestampLength;
    for (std::size_t i = 0, at = 0; valid && i < 7; at += kWidths[i], ++i)
        valid = readNumber(digits, at, kWidths[i], fields[i]);
    if (valid) {
        const year_month_day date{year{fields[0]}, month{static_cast<unsigned>(fields[1])},
                                  day{static_cast<unsigned>(fields[2])}};
        // A year of at least 1601 keeps the days non-negative. date.ok() rejects day 30 of month
        // 02 and also month 00 or day 00. The hundredths field needs no check, since two digits
        // give 0 to 99.
        valid = fields[0] >= 1601 && date.ok() && fields[3] <= 23 && fields[4] <= 59 && fields[5] <= 59;
        if (valid) {
            const int64_t days = (sys_days{date} - kFileTimeEpoch).count();
            const int64_t seconds = fields[3] * 3600 + fields[4] * 60 + fields[5];
            // Hundredths become milliseconds, so 45 gives 450 ms and 4,500,000 units.
            const int64_t milliseconds = fields[6] * 10;
            out = days * kUnitsPerDay + seconds * kFileTimeUnitsPerSecond + milliseconds * kUnitsPerMillisecond;
            return TOLV_OK;
        }
    }
    logFailedCall("SystemTimeToFileTime", kInvalidParameter);
    return TOLV_E_TIME_CONVERSION;
}

int formatTimestamp(FileTime when, std::string& out) {
    // A negative time is refused because / and % would give negative day and time parts.
    if (when >= 0) {
        const year_month_day date{kFileTimeEpoch + days{when / kUnitsPerDay}};
        const int64_t inDay = when % kUnitsPerDay;
        const int64_t seconds = inDay / kFileTimeUnitsPerSecond;
        const int64_t milliseconds = inDay % kFileTimeUnitsPerSecond / kUnitsPerMillisecond;
        const int yearNumber = static_cast<int>(date.year());
        // Beyond year 9999 the text would no longer be 16 characters.
        if (yearNumber <= 9999) {
            char text[64];
            std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d%02d", yearNumber,
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                          static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60),
                          static_cast<int>(std::min<int64_t>((milliseconds + 5) / 10, 99)));
            // The buffer has room for wider fields, but only the 16 characters the checked ranges
            // produce are taken.
            out.assign(text, kTimestampLength);
            return TOLV_OK;
        }
    }
    // Reached for a negative time or a year past 9999.
    logFailedCall("FileTimeToSystemTime", kInvalidParameter);
    return TOLV_E_TIME_CONVERSION;
}

}  // namespace epayment
