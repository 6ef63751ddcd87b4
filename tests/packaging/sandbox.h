// A private folder per test, with every folder the code may write to (temporary files, registry
// hives, runtime files, message box journal) pointed into it; and real processes run from it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace packaging_test {

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // root_/relative
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    // Writes a file (creating its folders) and returns its full path.
    std::string makeFile(const std::string& relative, const std::string& content);
    // The names in a folder, sorted ("" entries for none).
    std::vector<std::string> listFolder(const std::string& relative) const;
    // The lines of the message box journal.
    std::vector<std::string> journal() const;

    std::string root_;
    std::string tmp_;  // TMPDIR, ends without "/"
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program (searched in PATH) with arguments, in a folder, capturing its output.
RunResult run(const std::vector<std::string>& argv, const std::string& folder);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
// Bytes of mixed text and pseudo-random binary data, the same for the same seed.
std::string sampleBytes(std::size_t size, unsigned seed);
std::vector<std::string> splitLines(const std::string& text);

// The qorda-package tool of this build.
std::string toolPath();

}  // namespace packaging_test
