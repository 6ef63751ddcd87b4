// The signing control's daily log ("TolvActiveX" + YYMMDD + ".log" in the "LogDir" folder).
//
// One line per call: "DD/MM/YYYY HH:MM:SS - <host program, 32 columns> : <message>", local time.
// The level and the folder are read once, when the module loads (loadLogConfiguration); every
// line opens the file for appending, writes the line in one write and closes it again, under the
// process-wide log lock. Logging never fails the caller: a line that cannot be written is lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace epayment {

struct LogConfiguration {
    uint8_t level = 0;         // lowest byte of "LogLevel"
    std::string folder = "/";  // "LogDir", always ending in "/"
};

// Reads "LogLevel" and "LogDir" from HKLM "Software\Orvalis\TolvActiveX"; a missing key or value
// leaves level 0 and the root folder.
void loadLogConfiguration();
// The configuration in force (the defaults until loadLogConfiguration has run).
LogConfiguration logConfiguration();

// Trace lines need "LogLevel" not 0, detailed trace lines 2 or more; the others are always written.
void logTrace(std::string_view text);
void logDetail(std::string_view text);
void logControl(std::string_view text);
void logError(std::string_view text);
// " E Failed call to <call>; ret code is 0x%08lX" and its " ? ...; ignored" twin; the code is
// printed as the 32-bit value it is (a negative HRESULT shows as 0x800B0112, not sign-extended).
void logFailedCall(std::string_view callName, unsigned long code);
void logIgnoredFailure(std::string_view callName, unsigned long code);
// Writes " E Out of memory" and returns TOLV_E_OUT_OF_MEMORY.
int logOutOfMemory();

// printf-style formatting of a message text for the functions above.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The host program's path as the log shows it: whole up to 32 characters, otherwise its first 6
// characters, "..." and its last 23.
std::string abbreviateHostPath(std::string_view path);
// One complete line, ending in "\n"; `message` starts with the blank and the level letter.
std::string formatLogLine(const std::tm& local, std::string_view hostPath, std::string_view message);
// The log file of the day `local` falls on, in `folder` (at most 144 characters of it are used).
std::string logFilePath(std::string_view folder, const std::tm& local);

// Test and tool hooks. The clock gives "now" for the line stamp and the file's date (default:
// the system clock). A sink receives every finished line instead of the file (empty: the file).
using LogClock = std::function<std::chrono::system_clock::time_point()>;
using LogSink = std::function<void(std::string_view line)>;
void setLogClock(LogClock clock);
void setLogSink(LogSink sink);

}  // namespace epayment
