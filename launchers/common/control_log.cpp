/*
 * Builds a log file's path from a registry folder and appends stamped lines to it. Each write
 * reopens and closes the file, so nothing stays open between calls and any failure only drops that
 * line.
 */
#include "launchers/common/control_log.h"

#include <cstdio>
#include <ctime>

#include "platform/registry/registry.h"

namespace launchers {

ControlLog::ControlLog(std::string_view fileName) {
    auto folder = platform::registry::getString(platform::registry::Hive::LocalMachine, "Software\\Orvalis", "LogDir");
    if (!folder) return;
    std::string base = *folder;
    // Exactly one trailing separator is removed: "C:\logs\" gives "C:\logs/BulkupActiveX.log".
    if (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    path_ = base + "/" + std::string(fileName);
}

std::string controlLogStamp(long long unixTime) {
    std::time_t when = static_cast<std::time_t>(unixTime);
    std::tm utc{};
    // UTC, never local time. For example 0 gives "010170-00:00:00 ".
    gmtime_r(&when, &utc);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d-%02d:%02d:%02d ", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return stamp;
}

void ControlLog::write(const char* message, int value) const {
    if (path_.empty()) return;
    char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    // The message is the format itself, and anything beyond 511 characters is cut off.
    std::snprintf(line, sizeof line, message, value);
#pragma GCC diagnostic pop
    writeText(line);
}

void ControlLog::writeText(std::string_view text) const {
    if (path_.empty()) return;
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (!file) return;
    std::string line = controlLogStamp(static_cast<long long>(std::time(nullptr)));
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

}  // namespace launchers
