// Test peers of the proxy discovery tests: a scratch environment whose registry hives, temporary
// folder and log live in a temporary folder; a small HTTP server on loopback that serves proxy
// scripts; the processes of this test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace proxytest {

namespace fs = std::filesystem;

std::string readText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);

// Per test: QORDA_MACHINE_DIR, QORDA_USER_DIR, TMPDIR and XDG_RUNTIME_DIR point into a temporary
// folder, and the diagnostic log goes to log/Upload.log there.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path root;
    fs::path logFile() const { return root / "log" / "Upload.log"; }
    std::string log() const { return readText(logFile()); }

    // The current user's browser settings and the machine's defaults.
    void setUserProxy(const std::string& server, bool enabled = true);
    void setUserAutoConfigUrl(const std::string& url);
    void setUserAutoDetect(bool on);
    void setMachineProxy(const std::string& server);
    void setSwitchDword(const char* name, uint32_t value);
    void setSwitchString(const char* name, const std::string& value);

    // Writes a script file under root and returns its path.
    std::string writeScript(const std::string& name, const std::string& text);
    // A script whose FindProxyForURL returns the given expression.
    static std::string scriptReturning(const std::string& expression);
    // A script that computes for the given milliseconds before answering DIRECT.
    static std::string scriptBusyFor(int milliseconds);

private:
    std::map<std::string, std::optional<std::string>> saved_;
    void setEnv(const char* name, const std::string& value);
};

// An HTTP/1.0 server on 127.0.0.1 (port chosen by the system) that answers GET requests from a
// table of paths; anything else is 404. Remembers the request lines and user agents it saw.
class ScriptServer {
public:
    ScriptServer();
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    void serve(const std::string& path, const std::string& body, int status = 200);
    std::string url(const std::string& path) const;
    int requestCount() const;
    std::vector<std::string> userAgents() const;

private:
    void run();
    void answer(int connection);

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex lock_;
    std::map<std::string, std::pair<int, std::string>> pages_;
    std::vector<std::string> agents_;
};

int freeLoopbackPort();

// The processes whose parent is this process (zombies included), and how many there are.
std::vector<pid_t> childProcesses();
int childProcessCount();

// The descriptors this process has open.
int openDescriptorCount();

}  // namespace proxytest
