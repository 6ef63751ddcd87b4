/*
 * Writes the control's log lines. Each public logger builds its message lazily inside writeSafely,
 * which hands it to writeMessage. writeMessage copies the configuration, clock and sink out of one
 * shared state under its mutex, stamps and formats the line, and then either gives it to the sink
 * or appends it to the day's file while holding logLock. loadLogConfiguration replaces the whole
 * configuration at once. Until it runs, level 0 and the root folder apply, so only control, error,
 * failure and out-of-memory lines are written.
 */
#include "control_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "configuration.h"
#include "control_module.h"
#include "platform/process/process.h"
#include "return_codes.h"

namespace epayment {

namespace {

// The 6 head characters, the 3 of "..." and the 23 tail characters add up to exactly these 32
// columns.
constexpr std::size_t kHostColumns = 32;
constexpr std::size_t kHostHead = 6;
constexpr std::size_t kHostTail = 23;
constexpr std::size_t kLogFolderLimit = 144;
constexpr std::size_t kLogDirLimit = 128;
constexpr std::string_view kOutOfMemoryLine = " E Out of memory";

struct LogState {
    std::mutex mutex;
    LogConfiguration configuration;
    LogClock clock;
    LogSink sink;
};

LogState& state() {
    static LogState instance;
    return instance;
}

// The path is looked up and abbreviated once per process, when the first line is written.
const std::string& hostProgram() {
    static const std::string path = abbreviateHostPath(platform::process::currentProgramPath());
    return path;
}

void appendToFile(const std::string& path, std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;  // the line is lost without further notice
    // One write per line, so that lines of several processes never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The settings are copied and the mutex is released before the clock or the sink runs, so a hook
// may itself call setLogClock or setLogSink without deadlocking.
void writeMessage(std::string_view message) {
    LogConfiguration configuration;
    LogClock clock;
    LogSink sink;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        configuration = s.configuration;
        clock = s.clock;
        sink = s.sink;
    }
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string line = formatLogLine(local, hostProgram(), message);
    // The file name comes from the same broken-down time as the line's stamp, so a line and the
    // file it lands in always agree on the day.
    const std::string path = logFilePath(configuration.folder, local);

    // logLock is held only around the write itself and serializes the lines of every thread of the
    // process, whether they go to the sink or to the file.
    std::lock_guard lock(logLock());
    if (sink) sink(line);
    else appendToFile(path, line);
}

// Logging never fails its caller: a line that cannot even be formatted becomes the
// out-of-memory line, and when that fails too the line is dropped.
template <typename MakeMessage>
void writeSafely(MakeMessage makeMessage) {
    try {
        writeMessage(makeMessage());
    } catch (const std::bad_alloc&) {
        try {
            writeMessage(kOutOfMemoryLine);
        } catch (...) {}
    } catch (...) {}
}

uint8_t currentLevel() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.configuration.level;
}

std::string withLevel(const char* marker, std::string_view text) {
    std::string message(marker);
    message += text;
    return message;
}

std::string failedCallMessage(const char* format, std::string_view callName, unsigned long code) {
    // The name is copied so that %.64s gets a NUL-terminated string; at most 64 of its characters
    // are printed.
    const std::string name(callName);
    // Platform error codes are 32-bit values: an HRESULT that reached us through a signed 32-bit
    // integer must print as its 8 digits, not sign-extended to 16.
    return formatText(format, name.c_str(), static_cast<unsigned long>(static_cast<uint32_t>(code)));
}

}  // namespace

void loadLogConfiguration() {
    LogConfiguration configuration;
    // A missing key reads like missing values: level 0, root folder.
    if (auto level = readMachineNumber(kControlKey, "LogLevel"))
        configuration.level = static_cast<uint8_t>(*level & 0xFF);
    // The value is cut to 128 characters before the trailing separator is ensured.
    if (auto folder = readMachineString(kControlKey, "LogDir", kLogDirLimit))
        configuration.folder = withTrailingSeparator(*folder);
    // The configuration is built without the lock and installed in one assignment, so a reader
    // sees either the old configuration or the new one, whole.
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.configuration = std::move(configuration);
}

LogConfiguration logConfiguration() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.configuration;
}

void logTrace(std::string_view text) {
    if (currentLevel() != 0) writeSafely([&] { return withLevel(" T ", text); });
}

// Detail lines carry the same " T " marker as trace lines; only the level threshold tells them
// apart.
void logDetail(std::string_view text) {
    if (currentLevel() >= 2) writeSafely([&] { return withLevel(" T ", text); });
}

void logControl(std::string_view text) {
    writeSafely([&] { return withLevel(" C ", text); });
}

void logError(std::string_view text) {
    writeSafely([&] { return withLevel(" E ", text); });
}

void logFailedCall(std::string_view callName, unsigned long code) {
    writeSafely([&] { return failedCallMessage(" E Failed call to %.64s; ret code is 0x%08lX", callName, code); });
}

void logIgnoredFailure(std::string_view callName, unsigned long code) {
    writeSafely(
        [&] { return failedCallMessage(" ? Failed call to %.64s; ret code is 0x%08lX; ignored", callName, code); });
}

int logOutOfMemory() {
    writeSafely([] { return std::string(kOutOfMemoryLine); });
    return TOLV_E_OUT_OF_MEMORY;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    // The first pass only measures, and it runs on a copy because a pass consumes the va_list. The
    // second pass writes into a string of that length; size() + 1 counts the terminating NUL,
    // which the string's buffer has room for. A length of 0, or a negative one on an encoding
    // error, yields an empty string.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

std::string abbreviateHostPath(std::string_view path) {
    // A 40-character path becomes its first 6 characters, "..." and its last 23, which makes 32
    // characters again.
    if (path.size() <= kHostColumns) return std::string(path);
    std::string shortened(path.substr(0, kHostHead));
    shortened += "...";
    shortened += path.substr(path.size() - kHostTail);
    return shortened;
}

std::string formatLogLine(const std::tm& local, std::string_view hostPath, std::string_view message) {
    // The stamp reads DD/MM/YYYY HH:MM:SS, zero-padded.
    char date[16];
    char time[16];
    std::snprintf(date, sizeof date, "%02u/%02u/%04u", static_cast<unsigned>(local.tm_mday) % 100,
                  static_cast<unsigned>(local.tm_mon + 1) % 100, static_cast<unsigned>(local.tm_year + 1900) % 10000);
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", static_cast<unsigned>(local.tm_hour) % 100,
                  static_cast<unsigned>(local.tm_min) % 100, static_cast<unsigned>(local.tm_sec) % 100);
    const std::string host(hostPath);
    // %32.32s right-aligns the host path in 32 columns and cuts anything longer.
    std::string line = formatText("%s %s - %32.32s : ", date, time, host.c_str());
    line += message;
    line += '\n';
    return line;
}

std::string logFilePath(std::string_view folder, const std::tm& local) {
    std::string path(folder.substr(0, kLogFolderLimit));
    char stamp[8];
    // The stamp is two digits each of year, month and day; the eight-byte buffer holds the six
    // digits and the NUL.
    std::snprintf(stamp, sizeof stamp, "%02u%02u%02u", static_cast<unsigned>(local.tm_year + 1900) % 100,
                  static_cast<unsigned>(local.tm_mon + 1) % 100, static_cast<unsigned>(local.tm_mday) % 100);
    path += "TolvActiveX";
    path += stamp;
    path += ".log";
    return path;
}

// The new clock takes effect with the next line. An empty function brings back the system clock,
// just as an empty sink brings back the file.
void setLogClock(LogClock clock) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

void setLogSink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

}  // namespace epayment
