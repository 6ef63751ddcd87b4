// The upload launcher's control log: "BulkupActiveX.log" in the folder that HKLM
// "Software\Orvalis" "LogDir" names (no value: no log). Each line is opened, appended and closed:
// a UTC stamp "DDMMYY-hh:mm:ss ", the message, a new line. Failures are silent.
#pragma once

#include <string>
#include <string_view>

namespace launchers {

class ControlLog {
public:
    // Looks the log path up now (once per method call).
    explicit ControlLog(std::string_view fileName);

    // A message with at most one "%d" directive, formatted with `value`; `message` is always one of
    // the launcher's own constant texts.
    void write(const char* message, int value = 0) const;
    // A message written exactly as given (URLs and other page texts).
    void writeText(std::string_view text) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;  // empty: no log
};

// The stamp for a time: "%02d%02d%02d-%02d:%02d:%02d " (day, month, year modulo 100, hour,
// minute, second), in UTC.
std::string controlLogStamp(long long unixTime);

}  // namespace launchers
