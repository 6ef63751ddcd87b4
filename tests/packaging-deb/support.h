// Shared by the packaging tests: a scratch folder per test, and real processes run through the shell.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace packaging_tests {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line, its output collected in files under `scratch`.
inline RunResult run(const std::string& commandLine, const fs::path& scratch) {
    static int count = 0;
    const std::string stem = (scratch / ("run-" + std::to_string(++count))).string();
    int raw = std::system((commandLine + " >" + stem + ".out 2>" + stem + ".err").c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readText(stem + ".out");
    result.err = readText(stem + ".err");
    return result;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A fresh temporary folder for one test, removed at its end.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorda-packaging-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    const fs::path& dir() const { return dir_; }
    RunResult sh(const std::string& commandLine) { return run(commandLine, dir_); }

private:
    fs::path dir_;
};

}  // namespace packaging_tests
