/*
 * Builds the scratch environment the proxy tests run in and the helpers they share.
 * ScratchTest::SetUp makes a fresh temporary root with machine, user, tmp, run and log folders and
 * points environment variables and the diagnostic log at them; TearDown restores the variables,
 * clears the log settings and the WPAD locator, and deletes the root. The setters write browser
 * proxy settings and program switches through the registry layer, and the script builders produce
 * text with a FindProxyForURL function. ScriptServer serves registered pages over HTTP on a
 * loopback port from its own thread, one connection at a time, records each request's User-Agent,
 * and is stopped by a byte on a pipe. The process helpers count this process's children and open
 * descriptors through /proc, so tests can check that nothing was left behind.
 */
#include "tests/proxy/proxy_test_support.h"

#include "platform/registry/registry.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/proxy/winhttp_proxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proxytest {
namespace {

using platform::registry::Hive;
// Key, used under both hives, that holds ProxyEnable, ProxyServer, AutoConfigURL and AutoDetect.
constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Key under the machine hive holding program switches such as NoProxyDetection and WinHttpFound.
constexpr const char* kSwitches = "Software\\Velmar\\Kalp";

// Reads what is available within `wait`; false at end of file or on error.
bool readSome(int fd, std::string& into, std::chrono::milliseconds wait) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout, and a poll error too, return true with nothing appended, so the caller's own
    // deadline ends its loop.
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char block[4096];
    ssize_t got = ::read(fd, block, sizeof block);
    // A read of 0 means the peer closed the connection.
    if (got <= 0) return false;
    into.append(block, static_cast<std::size_t>(got));
    return true;
}

}  // namespace

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which
// childProcesses relies on when a process vanishes.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates earlier content, so a script rewritten under the same name holds only the new text.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// ---- scratch environment ----------------------------------------------------------------------

void ScratchTest::SetUp() {
    std::string base = (fs::temp_directory_path() / "qorda-proxy-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it gets the string's own writable buffer, and the
    // result is a new folder no other test shares.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    root = base;
    for (const char* sub : {"machine", "user", "tmp", "run", "log"}) fs::create_directory(root / sub);
    // Only the owner may access the runtime folder.
    fs::permissions(root / "run", fs::perms::owner_all);
    // setEnv records each variable's earlier value the first time, for TearDown to put back.
    setEnv("QORDA_MACHINE_DIR", (root / "machine").string());
    setEnv("QORDA_USER_DIR", (root / "user").string());
    setEnv("TMPDIR", (root / "tmp").string());
    setEnv("XDG_RUNTIME_DIR", (root / "run").string());
    transfer::diag::setLogFolder((root / "log").string(), "Upload.log");
    transfer::diag::setDebugMode(true);
}

void ScratchTest::TearDown() {
    // Clears any WPAD locator a test installed.
    transfer::proxy::winhttp::setWpadLocator({});
    transfer::diag::setLogFolder("", "Upload.log");
    transfer::diag::setDebugMode(false);
    // A saved nullopt means the variable did not exist, so it is removed rather than set empty;
    // saved_ is never cleared, so tests that cycle TearDown and SetUp per row still get back the
    // values from before the first SetUp.
    for (const auto& [name, value] : saved_) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root, ignored);
}

void ScratchTest::setEnv(const char* name, const std::string& value) {
    // Only the first change of a name saves the old value; a later save would record the test's
    // own value and restore that instead.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

void ScratchTest::setUserProxy(const std::string& server, bool enabled) {
    // ASSERT_TRUE in a helper returns only from the helper; the test goes on, already marked
    // failed.
    ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, kInternetSettings, "ProxyEnable", enabled ? 1 : 0));
    ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, kInternetSettings, "ProxyServer", server));
}

void ScratchTest::setUserAutoConfigUrl(const std::string& url) {
    ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, kInternetSettings, "AutoConfigURL", url));
}

void ScratchTest::setUserAutoDetect(bool on) {
    ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, kInternetSettings, "AutoDetect", on ? 1 : 0));
}

void ScratchTest::setMachineProxy(const std::string& server) {
    // The machine default is always written as enabled.
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, kInternetSettings, "ProxyEnable", 1));
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kInternetSettings, "ProxyServer", server));
}

void ScratchTest::setSwitchDword(const char* name, uint32_t value) {
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, kSwitches, name, value));
}

void ScratchTest::setSwitchString(const char* name, const std::string& value) {
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kSwitches, name, value));
}

std::string ScratchTest::writeScript(const std::string& name, const std::string& text) {
    fs::path path = root / name;
    writeText(path, text);
    return path.string();
}

// The expression is JavaScript source, so string answers must include their own quotes.
std::string ScratchTest::scriptReturning(const std::string& expression) {
    return "function FindProxyForURL(url, host) {\n    return " + expression + ";\n}\n";
}

// Spins on the clock instead of sleeping, keeping the evaluation busy for the given milliseconds
// before it answers DIRECT.
std::string ScratchTest::scriptBusyFor(int milliseconds) {
    return "function FindProxyForURL(url, host) {\n"
           "    var end = new Date().getTime() + " +
           std::to_string(milliseconds) +
           ";\n"
           "    while (new Date().getTime() < end) {}\n"
           "    return \"DIRECT\";\n"
           "}\n";
}

// ---- script server ----------------------------------------------------------------------------

ScriptServer::ScriptServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address has port 0, so bind takes a free port chosen by the system; getsockname
    // then reads which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("script server cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, once listener_, the stop pipe and port_ are set, since run reads
    // them.
    thread_ = std::thread([this] { run(); });
}

ScriptServer::~ScriptServer() {
    ::write(stopPipe_[1], "x", 1);
    // The byte written above wakes run's poll; joining before the closes keeps it from polling
    // descriptors that are already closed.
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

// Registers or replaces the page for a path, under the lock because run reads pages_ on its own
// thread.
void ScriptServer::serve(const std::string& path, const std::string& body, int status) {
    std::lock_guard<std::mutex> guard(lock_);
    pages_[path] = {status, body};
}

std::string ScriptServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// One entry per answered connection, 404s and requests without a User-Agent included.
int ScriptServer::requestCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(agents_.size());
}

std::vector<std::string> ScriptServer::userAgents() const {
    std::lock_guard<std::mutex> guard(lock_);
    return agents_;
}

void ScriptServer::run() {
    for (;;) {
        // Waits without a timeout on new connections and on the stop pipe.
        pollfd ready[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Interrupted waits are retried; any other poll error ends the thread.
        if (::poll(ready, 2, -1) < 0 && errno != EINTR) return;
        // A byte on the stop pipe ends the loop even with a connection waiting.
        if (ready[1].revents) return;
        if (!(ready[0].revents & POLLIN)) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Connections are answered one at a time on this thread.
        answer(connection);
        ::close(connection);
    }
}

void ScriptServer::answer(int connection) {
    std::string request;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Reads until the blank line ending the headers, or for 2 s at most; a request body is not
    // read.
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end)
        if (!readSome(connection, request, std::chrono::milliseconds(100))) break;

    std::string path, agent;
    std::istringstream lines(request);
    std::string line;
    if (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string method;
        // The path is the second word of the request line: "/proxy.pac" from "GET /proxy.pac
        // HTTP/1.1".
        words >> method >> path;
    }
    // getline splits at LF and leaves the CR, so the value runs from character 12, just after
    // "User-Agent: ", to the CR: "User-Agent: x/1\r" gives "x/1".
    while (std::getline(lines, line))
        if (line.rfind("User-Agent: ", 0) == 0) agent = line.substr(12, line.find('\r') - 12);

    // Unregistered paths get 404 with a short body; the agent is recorded either way.
    int status = 404;
    std::string body = "not found";
    {
        std::lock_guard<std::mutex> guard(lock_);
        agents_.push_back(agent);
        if (auto page = pages_.find(path); page != pages_.end()) std::tie(status, body) = page->second;
    }
    // Content-Length and Connection: close tell the client where the body ends.
    std::string reply = "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                        "\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    std::size_t done = 0;
    while (done < reply.size()) {
        // send may take only part of the reply, hence the loop; MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        ssize_t written = ::send(connection, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
}

// ---- processes --------------------------------------------------------------------------------

int freeLoopbackPort() {
    // Binding port 0 on loopback lets the system pick a free port; the socket is closed again, so
    // the port is free when returned but not held for the caller.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int childProcessCount() { return static_cast<int>(childProcesses().size()); }

// The count includes the descriptor the directory iteration itself holds open, the same in every
// call, so comparisons between calls are unaffected.
int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::vector<pid_t> childProcesses() {
    std::vector<pid_t> children;
    std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only numeric names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process gone between listing and reading gives empty text and is skipped below.
        std::string stat = readText(entry.path() / "stat");
        // The command name in parentheses may contain spaces or ')', so fields are read after the
        // last ')': state, then parent pid, e.g. "42 (a b) S 7 ..." gives state S and parent 7.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state, parent;
        fields >> state >> parent;
        // Direct children only; a child that has ended but is not yet reaped keeps its entry and
        // is still counted.
        if (parent == self) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

}  // namespace proxytest
