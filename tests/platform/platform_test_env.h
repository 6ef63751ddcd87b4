// A temporary folder per test with every folder the platform layer reaches (hives, temporary
// folder, runtime folder) pointed into it, and helpers shared by the platform tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform_test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs `body` in a child process; its result becomes the exit status (0 good).
inline pid_t forkChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// The child's exit status, or -1 when it did not exit normally.
inline int waitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls `done` every 10 ms for at most `limit`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = std::filesystem::temp_directory_path() / "qorda-platform-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        for (const char* sub : {"machine", "user", "tmp", "run"}) std::filesystem::create_directory(root_ + "/" + sub);
        std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
        setEnv("QORDA_MACHINE_DIR", root_ + "/machine");
        setEnv("QORDA_USER_DIR", root_ + "/user");
        setEnv("TMPDIR", root_ + "/tmp");
        setEnv("XDG_RUNTIME_DIR", root_ + "/run");
        unsetEnv("QORDA_UI_JOURNAL");
        unsetEnv("QORDA_UI_SCRIPT");
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    void setEnv(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unsetEnv(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

private:
    void remember(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    std::string root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace platform_test
