// A temporary folder per test, with every folder the export reaches (registry hives, temporary
// folder, runtime folder, message box journal) pointed into it; helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace counterparties_test {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Runs "xmllint --noout" on the file; a failure names the file and shows xmllint's complaint.
void ExpectWellFormedXml(const std::string& path);

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not end normally
    std::string out;
    std::string err;
};

// Runs a program with the current environment, capturing its output.
ProcessResult RunProcess(const std::vector<std::string>& argv);

class CounterpartiesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new folder under the test's root.
    std::string MakeFolder(const std::string& name);
    // Where the export writes its file.
    std::string ExportPath() const { return tmp_ + "Orvalis_Benef.xml"; }
    // The message boxes shown so far, one journal line each.
    std::vector<std::string> JournalLines() const;
    void SetEnv(const std::string& name, const std::string& value);

    std::string root_;
    std::string tmp_;  // the temporary folder, with a trailing "/"

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace counterparties_test
