// Shared fixture of the e-payment tests: a private temporary folder that stands in for the machine
// and user registry folders, the temporary folder and the runtime folder, a control log written
// into it, and a clock the test sets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace epayment::test {

// 2024-03-05 14:07:09 UTC, the instant every test takes as "now" unless it says otherwise.
std::chrono::system_clock::time_point fixedNow();

class EPaymentTest : public ::testing::Test {
public:
    static std::string readFile(const std::filesystem::path& path);
    static void writeFile(const std::filesystem::path& path, const std::string& content);
    // Waits (up to 10 s) for a file to appear and returns its content.
    static std::string waitForFile(const std::filesystem::path& path);

protected:
    void SetUp() override;
    void TearDown() override;

    // HKLM values under "Software\Orvalis\TolvActiveX" (or another key).
    void setControlString(const std::string& name, const std::string& value);
    void setControlNumber(const std::string& name, uint32_t value);

    // The lines of today's control log (by the fixed clock); empty when there is none.
    std::vector<std::string> logLines() const;
    // Whether some log line ends with `text`.
    bool logged(const std::string& text) const;

    // A shell script that writes its first argument to a file; the path of that file.
    std::filesystem::path makeRecordingScript(const std::filesystem::path& script);
    std::filesystem::path root_;
    std::filesystem::path logFolder_;
};

}  // namespace epayment::test
