// The transfer programs' diagnostic log ("Upload.log" / "Download.log" in the registry's "LogDir"):
// one line per call, UTC asctime stamp, one marker character (" ", "#" answer, "!" debug/trace),
// CR LF. The file is opened for appending before each line and closed after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace transfer::diag {

enum class Program { Upload, Download };

// Reads "LogDir" and "DebugMode" (HKLM "Software\Orvalis") once and forms the log path
// ("Upload.log" or "Download.log"); no "LogDir" means no log at all.
void initialise(Program program);

// Forms the log file path from a folder (one trailing "/" or "\" removed) and the file name.
void setLogFolder(std::string_view folder, std::string_view fileName);
void setDebugMode(bool on);
bool debugMode();
// The current log file path ("" when there is no log).
const std::string& logFilePath();

// One line with its marker: "#" if answer, else "!" if debug, else blank. A null message writes
// only the line end.
void writeLine(const char* message, bool answer = false, bool debug = false);
// Only when "DebugMode" is non-zero: the message, or "message: detail", with marker "!".
void writeDebug(const char* message, const char* detail = nullptr);
// "%.80s  returned error code %d" when code is non-zero.
void logHttpResult(const char* operation, int code);
// "cURL returned error code %d" when code is non-zero.
void logTransferResult(int code);

// The dump of a block of bytes: title line, then rows of at most 64 characters.
void dump(const char* title, const unsigned char* data, std::size_t length);
// The messages of those lines (title first), as dump writes them with marker "!".
std::vector<std::string> dumpLines(const char* title, const unsigned char* data, std::size_t length);

// The kinds of trace data, with the values of libcurl's curl_infotype.
enum TraceKind : int {
    kTraceText = 0,
    kTraceHeaderIn = 1,
    kTraceHeaderOut = 2,
    kTraceDataIn = 3,
    kTraceDataOut = 4,
    kTraceSslDataIn = 5,
    kTraceSslDataOut = 6,
};

// The "loglevelCurl" bits that select the trace kinds.
inline constexpr uint32_t kTraceBitText = 0x1;
inline constexpr uint32_t kTraceBitHeaders = 0x10;
inline constexpr uint32_t kTraceBitData = 0x100;
inline constexpr uint32_t kTraceBitSslData = 0x1000;

// The HTTP trace callback, shaped like libcurl's debug callback (kind is a curl_infotype value);
// bits is the "loglevelCurl" value. Always returns 0 (go on).
int httpTrace(int kind, const char* data, std::size_t size, uint32_t bits);

// Reads "loglevelCurl" (HKLM "Software\Orvalis"), 0 when missing.
uint32_t curlTraceBits();

// Formats one log line (without writing it): stamp, blank, marker, message, CR LF.
std::string formatLine(std::time_t when, char marker, std::string_view message);

}  // namespace transfer::diag

// Opens a transfer work file with fopen, retrying twice (after 1 s, then 2 s) on access denial;
// logs and returns null when it cannot, with the Windows error number of the failure (2 file not
// found, 3 path not found, 5 access denied, ...). The download program's lines say "VLMUtl_FileOpen".
FILE* VLM_Utl_FileOpen(const char* path, const char* mode);
