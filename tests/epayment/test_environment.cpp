/*
 * Gives each test a private temporary tree that the code under test finds through environment
 * variables for the machine, user, temp and runtime folders. The log clock is pinned to a fixed
 * instant, so the log file name can be worked out again when the test reads it. The helpers write
 * registry control values and read log lines. SetUp must run before any helper, because every path
 * and the log folder come from root_.
 */
#include "test_environment.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "platform/registry/registry.h"

namespace epayment::test {

using namespace std::chrono;
using platform::registry::Hive;

// A fixed instant in UTC, used both for log timestamps and to find the log file name.
system_clock::time_point fixedNow() { return sys_days{year{2024} / March / 5} + hours{14} + minutes{7} + seconds{9}; }

void EPaymentTest::SetUp() {
    // Taken once: the tests point TMPDIR at their own folders.
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "epayment-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the pattern, so each test gets a folder of its own under the
    // temp directory found once.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* folder : {"machine", "user", "tmp", "run", "logs"})
        std::filesystem::create_directory(root_ / folder);
    setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
    setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // TZ is set to UTC and applied with tzset, so localtime_r in logLines gives the same calendar
    // day as the code that writes the log.
    setenv("TZ", "UTC", 1);
    tzset();
    logFolder_ = root_ / "logs";
    setControlString("LogDir", logFolder_.string());
    setLogSink(nullptr);
    // With the clock pinned, every log line of a test goes to a single file whose name logLines
    // can rebuild.
    setLogClock([] { return fixedNow(); });
    loadControlModule();
}

// The clock and sink are reset and the control module unloaded before the tree is removed. Errors
// from the removal are ignored so a teardown never fails a test.
void EPaymentTest::TearDown() {
    setLogClock(nullptr);
    setLogSink(nullptr);
    unloadControlModule();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void EPaymentTest::setControlString(const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kControlKey, name, value));
}

void EPaymentTest::setControlNumber(const std::string& name, uint32_t value) {
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, kControlKey, name, value));
}

// Rebuilds the log file path from the configured folder and the fixed instant in local time. A
// missing file gives an empty list.
std::vector<std::string> EPaymentTest::logLines() const {
    const std::time_t seconds = system_clock::to_time_t(fixedNow());
    std::tm local{};
    localtime_r(&seconds, &local);
    std::ifstream file(logFilePath(logConfiguration().folder, local));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Matches by suffix only, so log prefixes are ignored. For example, "... Card prematurely removed"
// matches "Card prematurely removed", but a line with more text after the match does not.
bool EPaymentTest::logged(const std::string& text) const {
    for (const auto& line : logLines())
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    return false;
}

std::filesystem::path EPaymentTest::makeRecordingScript(const std::filesystem::path& script) {
    const auto record = root_ / (script.filename().string() + ".argument");
    // The script writes its first argument to a .part file and then renames it, so a reader
    // polling for the record never sees a half-written file.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part' && mv '" + record.string() +
                          ".part' '" + record.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return record;
}

std::string EPaymentTest::waitForFile(const std::filesystem::path& path) {
    // Polls up to 1000 times at 10 ms, about ten seconds. If the file never appears, readFile
    // gives an empty string.
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(milliseconds(10));
    return readFile(path);
}

std::string EPaymentTest::readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Parent folders are created first, and the file is truncated, so each call replaces the old
// content completely.
void EPaymentTest::writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

}  // namespace epayment::test
