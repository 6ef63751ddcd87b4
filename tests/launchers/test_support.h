// Shared by the launcher tests: a private machine (registry, ROOT store, temporary folder, mutex
// folder) under one temporary folder, and real processes run through the shell.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace launcher_tests {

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

// Runs a shell command line, collecting its output in files beside `scratch`.
inline RunResult run(const std::string& commandLine, const fs::path& scratch) {
    const fs::path out = scratch.string() + ".out";
    const fs::path err = scratch.string() + ".err";
    int raw = std::system((commandLine + " >" + out.string() + " 2>" + err.string()).c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readText(out);
    result.err = readText(err);
    return result;
}

inline std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }
inline std::string signingFile(const std::string& name) {
    return (fs::path(QORDA_BIN_DIR).parent_path() / "signing" / name).string();
}

// Sets QORDA_MACHINE_DIR, QORDA_USER_DIR, TMPDIR and XDG_RUNTIME_DIR to folders under a new
// temporary folder for the whole test program (the parameter file path is computed once per
// process) and removes it at the end.
class PrivateMachine : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/qorda-launchers-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char* sub : {"machine", "user", "tmp", "run"}) fs::create_directories(root_ / sub);
        setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        instance_ = this;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static const fs::path& root() { return instance_->root_; }
    static fs::path machine() { return root() / "machine"; }
    static fs::path temp() { return root() / "tmp"; }

private:
    fs::path root_;
    static inline PrivateMachine* instance_ = nullptr;
};

// The upper-case SHA-1 thumbprint of a PEM certificate, by the openssl tool.
inline std::string thumbprint(const fs::path& pem, const fs::path& scratch) {
    RunResult r = run("openssl x509 -in " + pem.string() + " -noout -fingerprint -sha1", scratch);
    std::string text = r.out.substr(r.out.find('=') + 1);
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Puts a PEM certificate into the local machine ROOT store as the DER file named after it.
inline void trustRoot(const fs::path& pem, const fs::path& scratch) {
    fs::path store = PrivateMachine::machine() / "certstore" / "ROOT";
    fs::create_directories(store);
    RunResult r = run("openssl x509 -in " + pem.string() + " -outform DER -out " +
                          (store / (thumbprint(pem, scratch) + ".cer")).string(),
                      scratch);
    ASSERT_EQ(r.status, 0) << r.err;
}

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace launcher_tests
