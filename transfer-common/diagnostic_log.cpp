/*
 * Writes timestamped diagnostic lines to a log file whose folder and debug flag initialise reads
 * from the registry. All settings live in one function-local static, and an empty path turns every
 * write into a no-op. Each line is built in full and then appended with one write, with the file
 * opened and closed around it. Byte buffers are logged as rows of printable characters. httpTrace
 * sends trace events to text or dump lines according to a bit mask, and VLM_Utl_FileOpen opens
 * work files, retrying when access is denied and logging failures.
 */
#include "transfer-common/diagnostic_log.h"

#include "platform/files/work_files.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace transfer::diag {

namespace {

constexpr const char* kSettingsKey = "Software\\Orvalis";

struct LogSettings {
    std::string path;
    bool debug = false;
    Program program = Program::Upload;
};

LogSettings& settings() {
    // Built on first use, so any caller finds the settings in place.
    static LogSettings s;
    return s;
}

// Appends one assembled line with a single write; the file is open only for that write.
void append(const std::string& line) {
    const std::string& path = settings().path;
    if (path.empty()) return;
    // If the file cannot be opened, the line is lost and nothing reports it.
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

void writeMarked(char marker, std::string_view message) {
    // Checked here as well, so the time is not formatted while logging is off.
    if (settings().path.empty()) return;
    append(formatLine(std::time(nullptr), marker, message));
}

// The Windows error number that the log line reports for an errno value of fopen, so that support
// staff read the codes they know (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED ...).
int windowsErrorOf(int error) {
    switch (error) {
    case 0: return 0;
    case ENOENT: return 2;   // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EROFS: return 19;  // ERROR_WRITE_PROTECT
    case EBUSY:
    case ETXTBSY: return 32;        // ERROR_SHARING_VIOLATION
    case EEXIST: return 80;         // ERROR_FILE_EXISTS
    case EINVAL: return 87;         // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;        // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    default: return 31;             // ERROR_GEN_FAILURE
    }
}

// Both bytes must lie inside the buffer, so a CR as the last byte is not a line end.
bool isLineEnd(const unsigned char* data, std::size_t length, std::size_t at) {
    return at + 1 < length && data[at] == '\r' && data[at + 1] == '\n';
}

}  // namespace

void initialise(Program program) {
    using platform::registry::Hive;
    // Reset first, so a folder or debug flag from an earlier call does not survive when a registry
    // value is absent.
    settings() = LogSettings{};
    settings().program = program;
    // Without a LogDir value the path stays empty and nothing is logged.
    if (const auto folder = platform::registry::getString(Hive::LocalMachine, kSettingsKey, "LogDir"))
        setLogFolder(*folder, program == Program::Upload ? "Upload.log" : "Download.log");
    setDebugMode(platform::registry::getDword(Hive::LocalMachine, kSettingsKey, "DebugMode").value_or(0) != 0);
}

void setLogFolder(std::string_view folder, std::string_view fileName) {
    // Only one trailing separator is removed: "C:\\logs\\" gives "C:\\logs/Upload.log", while "/"
    // alone becomes empty and turns logging off.
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
    // An empty folder would put the log at the root of the file system: no log instead.
    if (folder.empty()) {
        settings().path.clear();
        return;
    }
    settings().path = std::string(folder) + "/" + std::string(fileName);
}

void setDebugMode(bool on) { settings().debug = on; }

bool debugMode() { return settings().debug; }

const std::string& logFilePath() { return settings().path; }

std::string formatLine(std::time_t when, char marker, std::string_view message) {
    // The asctime form, built here so that no locale changes it.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // The time is in UTC, and % 7 and % 12 keep the table indexes in range; for when = 0 the line
    // starts "Thu Jan 01 00:00:00 1970 ", followed directly by the marker and then the message.
    gmtime_r(&when, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s %s %02d %02d:%02d:%02d %04d", kDays[utc.tm_wday % 7],
                  kMonths[utc.tm_mon % 12], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900);
    std::string line;
    line.reserve(32 + message.size());
    line += stamp;
    line += ' ';
    line += marker;
    line += message;
    line += "\r\n";
    return line;
}

void writeLine(const char* message, bool answer, bool debug) {
    // A null message writes a bare line end with no timestamp.
    if (!message) {
        append("\r\n");
        return;
    }
    // answer takes precedence over debug; with neither, the marker is a space.
    writeMarked(answer ? '#' : debug ? '!' : ' ', message);
}

void writeDebug(const char* message, const char* detail) {
    // Nothing is written unless debug mode is on, even when a log path is set.
    if (!settings().debug) return;
    std::string text = message ? message : "";
    if (detail) {
        text += ": ";
        text += detail;
    }
    writeMarked('!', text);
}

void logHttpResult(const char* operation, int code) {
    // Zero is not logged; %.80s caps the operation name at 80 characters so the line fits the
    // buffer.
    if (code == 0) return;
    char line[160];
    std::snprintf(line, sizeof line, "%.80s  returned error code %d", operation ? operation : "", code);
    writeLine(line);
}

void logTransferResult(int code) {
    if (code == 0) return;
    char line[64];
    std::snprintf(line, sizeof line, "cURL returned error code %d", code);
    writeLine(line);
}

std::vector<std::string> dumpLines(const char* title, const unsigned char* data, std::size_t length) {
    constexpr std::size_t kRowWidth = 64;
    std::vector<std::string> lines;
    char text[128];
    // The length appears twice, in decimal padded to 10 digits and in hex padded to 8: 5 bytes
    // gives "0000000005 bytes (0x00000005)".
    std::snprintf(text, sizeof text, "%s, %.10lu bytes (0x%.8lx)", title ? title : "NULL",
                  static_cast<unsigned long>(length), static_cast<unsigned long>(length));
    lines.emplace_back(text);
    // A null buffer gives only the title line, whatever the length.
    if (!data) return lines;

    std::size_t start = 0;
    // Each row holds up to 64 bytes after its decimal start offset; for "AB\r\nC" the first row is
    // "0000:AB", start jumps past the CR LF to 4, and the second row is "0004:C".
    while (start < length) {
        std::snprintf(text, sizeof text, "%04zu:", start);
        std::string row = text;
        std::size_t next = start + kRowWidth;
        for (std::size_t at = start; at < length && at < start + kRowWidth; ++at) {
            // A CR LF pair ends the row early and is not shown, also right after the byte shown.
            if (isLineEnd(data, length, at)) {
                next = at + 2;
                break;
            }
            const unsigned char byte = data[at];
            row += (byte >= 0x20 && byte <= 0x7f) ? static_cast<char>(byte) : '.';
            // Looks one byte ahead, so a pair right after a shown byte is skipped with it instead
            // of starting a row of its own.
            if (isLineEnd(data, length, at + 1)) {
                next = at + 3;
                break;
            }
        }
        lines.push_back(std::move(row));
        start = next;
    }
    return lines;
}

void dump(const char* title, const unsigned char* data, std::size_t length) {
    if (settings().path.empty()) return;
    for (const std::string& line : dumpLines(title, data, length)) writeMarked('!', line);
}

int httpTrace(int kind, const char* data, std::size_t size, uint32_t bits) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    switch (kind) {
    case kTraceText:
        if (bits & kTraceBitText) {
            // A null pointer counts as empty text; trailing LF or CR LF endings are stripped,
            // however many there are.
            std::string_view text(data ? data : "", data ? size : 0);
            while (!text.empty() && text.back() == '\n') {
                text.remove_suffix(1);
                if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            }
            writeMarked('!', "== Info: " + std::string(text));
        }
        break;
    case kTraceHeaderIn:
        if (bits & kTraceBitHeaders) dump("<= Recv header", bytes, size);
        break;
    case kTraceHeaderOut:
        if (bits & kTraceBitHeaders) dump("=> Send header", bytes, size);
        break;
    case kTraceDataIn:
        if (bits & kTraceBitData) dump("<= Recv data", bytes, size);
        break;
    case kTraceDataOut:
        if (bits & kTraceBitData) dump("=> Send data", bytes, size);
        break;
    case kTraceSslDataIn:
        if (bits & kTraceBitSslData) dump("<= Recv SSL data", bytes, size);
        break;
    case kTraceSslDataOut:
        if (bits & kTraceBitSslData) dump("=> Send SSL data", bytes, size);
        break;
    default: break;
    }
    // Returns 0 for every kind, and unknown kinds are ignored.
    return 0;
}

uint32_t curlTraceBits() {
    // Without the registry value, no trace bits are set.
    return platform::registry::getDword(platform::registry::Hive::LocalMachine, kSettingsKey, "loglevelCurl")
        .value_or(0);
}

}  // namespace transfer::diag

FILE* VLM_Utl_FileOpen(const char* path, const char* mode) {
    using namespace transfer::diag;
    // The name in the messages depends on which program initialised the log.
    const char* name = settings().program == Program::Download ? "VLMUtl_FileOpen" : "VLM_Utl_FileOpen";
    char line[4200];
    // A null or empty path or mode is refused with a log line and nullptr, and no open is
    // attempted.
    if (!path || !*path) {
        std::snprintf(line, sizeof line, "%s not allowed with empty FileName.", name);
        writeLine(line);
        return nullptr;
    }
    if (!mode || !*mode) {
        std::snprintf(line, sizeof line, "%s not allowed with empty Mask.", name);
        writeLine(line);
        return nullptr;
    }
    // Access denial is often passing (a scanner or indexer holding the file): two more tries,
    // after 1 and after 2 more seconds.
    static constexpr std::chrono::seconds kWaits[] = {std::chrono::seconds(1), std::chrono::seconds(2)};
    // Work files never follow a link planted under their name, and new ones are the user's only.
    FILE* file = platform::files::openWorkFile(path, mode);
    // errno is read right after each attempt, before the sleep or the logging can change it.
    int lastError = file ? 0 : errno;
    // Only access errors are retried, at most twice, so the waits add up to 3 seconds at most; any
    // other error fails at once.
    for (std::size_t retry = 0; !file && (lastError == EACCES || lastError == EPERM) && retry < 2; ++retry) {
        std::this_thread::sleep_for(kWaits[retry]);
        file = platform::files::openWorkFile(path, mode);
        lastError = file ? 0 : errno;
    }
    if (!file) {
        // snprintf truncates at the 4200-byte buffer, so a very long path is cut short in the log
        // line.
        std::snprintf(line, sizeof line, "Could not get a  handle to %s file for %s , LastError =%d.", path, mode,
                      windowsErrorOf(lastError));
        writeLine(line);
    }
    // The caller owns the returned FILE and must close it.
    return file;
}
