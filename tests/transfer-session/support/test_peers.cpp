/*
 * Implements the test peers: temporary folders and file helpers, and a ScratchEnvironment that
 * redirects environment variables, the current folder and the diagnostic log. Certification
 * authorities are made once per process by the bank server script into a process folder that is
 * removed at exit. BankServer is a child process that prints its port on a pipe and logs each
 * request to requests.log. Tinyproxy runs as a child process on a free loopback port. BankServer
 * and Tinyproxy each stop their child in the destructor. ScratchEnvironment creates its folder
 * before it changes TMPDIR, so the base temp folder is read while TMPDIR still holds the original
 * value.
 */
#include "tests/transfer-session/support/test_peers.h"

#include "tests/support/run_program.h"

#include "platform/certstore/cert_store.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/session/ca_certificates.h"

#ifndef CURL_DISABLE_DEPRECATION
// Defined before curl.h is included so that deprecated options compile without warnings.
#define CURL_DISABLE_DEPRECATION 1
#endif
#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qtest {
namespace {

// The temporary folder the test process started with (the scratch environments change TMPDIR).
const std::string& baseTempFolder() {
    // Read on the first call only; later changes to TMPDIR are ignored. A missing or empty TMPDIR
    // gives /tmp.
    static const std::string base = [] {
        const char* value = std::getenv("TMPDIR");
        return std::string(value && *value ? value : "/tmp");
    }();
    return base;
}

fs::path makeTempFolder(const char* prefix) {
    // mkdtemp needs a writable, NUL-terminated buffer ending in six X characters, which it
    // replaces in place with the unique name.
    std::string pattern = baseTempFolder() + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(buffer.data());
}

// The folder for things made once per process (certificates), removed at exit.
const fs::path& processFolder() {
    // The first call creates the folder and registers its removal at exit. The path is kept in a
    // static because atexit takes a plain function, which cannot capture it.
    static fs::path folder = [] {
        fs::path made = makeTempFolder("qorda-transfer-");
        static fs::path toRemove = made;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(toRemove, ec);
        });
        return made;
    }();
    return folder;
}

Authority makeAuthority(const char* name, const char* subject) {
    Authority authority;
    authority.folder = processFolder() / name;
    // The script's --make-certs mode writes ca.pem, ca.der and the server's certificate and key
    // into the authority's folder.
    test_support::ProgramRun made = test_support::runProgram({"python3", bankServerScript().string(), "--make-certs",
                                                              "--cert-dir", authority.folder.string(), "--ca-subject",
                                                              subject});
    if (made.status != 0) throw std::runtime_error("certificates not made: " + made.err);
    authority.der = readBytes(authority.folder / "ca.der");
    return authority;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads which one. The
// socket is then closed, so another process can take the port before the caller uses it; Tinyproxy
// retries for that reason.
int freeLoopbackPort() {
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

// Readiness probe: true only when something accepts connections on the loopback port.
bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Undoes backslash escapes: \t, \n and \r become control characters, and any other escaped
// character stands for itself, so a doubled backslash gives one backslash. For example, a,
// backslash, t, b becomes a, TAB, b. A lone backslash at the end is kept.
std::string unescapeField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char c = text[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The final argument 1 overwrites any value the variable already has.
void setEnv(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

// A missing file gives an empty string, because nothing is copied from a stream that failed to
// open.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<unsigned char> readBytes(const fs::path& path) {
    std::string text = readText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same size and seed always give the same bytes. The seed is scrambled once; then each byte is
// the top eight bits of the state after a linear congruential step.
std::vector<unsigned char> patternBytes(std::size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

int countOccurrences(const std::string& text, const std::string& what) {
    int count = 0;
    // Counts matches that do not overlap, because the search resumes after each match; for
    // example, "aaaa" contains "aa" twice.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

ScratchEnvironment::ScratchEnvironment(const char* logFileName) {
    // Made before TMPDIR is changed below, so the folder lands under the process's original temp
    // folder.
    root = makeTempFolder("qorda-test-");
    work = root / "work";
    temp = root / "tmp";
    // All six subfolders exist before any redirected variable points at them.
    for (const char* sub : {"work", "tmp", "machine", "user", "runtime", "log"}) fs::create_directories(root / sub);
    journal = root / "ui-journal.txt";
    logFile = root / "log" / logFileName;
    setEnv("QORDA_MACHINE_DIR", root / "machine");
    setEnv("QORDA_USER_DIR", root / "user");
    setEnv("TMPDIR", temp);
    setEnv("XDG_RUNTIME_DIR", root / "runtime");
    setEnv("QORDA_UI_JOURNAL", journal);
    ::unsetenv("QORDA_UI_SCRIPT");
    // The previous folder is saved so the destructor can return to it before root is removed.
    previousFolder_ = fs::current_path();
    fs::current_path(work);
    transfer::diag::setLogFolder((root / "log").string(), logFileName);
    transfer::diag::setDebugMode(true);
}

ScratchEnvironment::~ScratchEnvironment() {
    // The log folder is cleared first, so nothing keeps writing into root while it is being
    // removed.
    transfer::diag::setLogFolder("", "");
    // The error_code overloads keep the destructor from throwing when a step fails.
    std::error_code ec;
    fs::current_path(previousFolder_, ec);
    fs::remove_all(root, ec);
}

// A missing journal gives no entries. Each line is split on TAB and each field is unescaped, so a
// line "a TAB b" becomes {"a", "b"}.
std::vector<std::vector<std::string>> ScratchEnvironment::journalEntries() const {
    std::vector<std::vector<std::string>> entries;
    std::istringstream lines(readText(journal));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, '\t')) fields.push_back(unescapeField(field));
        entries.push_back(fields);
    }
    return entries;
}

std::vector<std::string> ScratchEnvironment::workFiles() const {
    std::vector<std::string> names;
    // Only the folder's direct children are listed, by file name.
    for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename().string());
    return names;
}

// Built from the QORDA_SOURCE_DIR macro, so it points into the source tree, not into a scratch
// folder.
fs::path bankServerScript() { return fs::path(QORDA_SOURCE_DIR) / "tools" / "bank-server" / "bank_server.py"; }

const Authority& velmarAuthority() {
    // The authority is made on the first call only; every later call returns the same object.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static Authority authority = makeAuthority("velmar",
                                               "/C=LU/L=varedirizu/O=Velmar/CN=Velmar Certification Authority");
    return authority;
}

const Authority& strangerAuthority() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static Authority authority = makeAuthority("stranger", "/C=LU/L=varedirizu/O=Stranger/CN=Stranger Root");
    return authority;
}

std::string installAndExportCa(const Authority& authority, const fs::path& folder) {
    using namespace platform::certstore;
    // Returns "" when the certificate cannot be added to the store or the export returns nonzero.
    if (!addCertificate(Location::CurrentUser, "ROOT", authority.der)) return "";
    fs::path path = folder / "vlm-ca.pem";
    if (transfer::session::exportCaCertificates(2, path.c_str()) != 0) return "";
    return path.string();
}

BankServer::BankServer(const Authority& authority, const fs::path& storage, const std::vector<std::string>& settings)
        : authority_(authority), storage_(storage) {
    fs::create_directories(storage_);
    int pipeFds[2];
    // The write end of the pipe becomes the child's output. The parent closes its own copy, so a
    // read sees end of file once the child exits.
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> arguments = {"python3",    bankServerScript().string(),
                                          "--cert-dir", authority.folder.string(),
                                          "--storage",  storage_.string()};
    for (const auto& setting : settings) {
        arguments.push_back("--set");
        arguments.push_back(setting);
    }
    pid_ = test_support::startProgram(arguments, pipeFds[1]);
    ::close(pipeFds[1]);
    // The first line says where it listens; wait for it at most 10 s.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until a newline arrives or the deadline passes. poll waits in 100 ms slices so that
    // the deadline is checked, and a read of zero or less means the child closed its output.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{pipeFds[0], POLLIN, 0};
        if (::poll(&descriptor, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int port = 0;
    if (std::sscanf(line.c_str(), "LISTENING %*s %d", &port) != 1 || port <= 0) {
        test_support::stopProgram(pid_);
        throw std::runtime_error("bank server did not start: " + line);
    }
    port_ = port;
}

BankServer::~BankServer() { test_support::stopProgram(pid_); }

std::string BankServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Uses its own handle that trusts the authority's ca.pem directly, so control requests do not
// depend on the session layer's CA file.
bool BankServer::configure(const std::string& formBody) const {
    CURL* handle = curl_easy_init();
    std::string caPem = (authority_.folder / "ca.pem").string();
    std::string target = url("/control/config");
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_CAINFO, caPem.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, formBody.c_str());
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    return code == CURLE_OK && status == 200;
}

// Reads requests.log afresh on every call. Each line holds key=value fields separated by TAB;
// fields without '=' are skipped and values are unescaped.
std::vector<Record> BankServer::records() const {
    std::vector<Record> records;
    std::istringstream lines(readText(storage_ / "requests.log"));
    std::string line;
    while (std::getline(lines, line)) {
        Record record;
        std::string field;
        std::istringstream parts(line);
        while (std::getline(parts, field, '\t')) {
            auto equals = field.find('=');
            if (equals != std::string::npos) record[field.substr(0, equals)] = unescapeField(field.substr(equals + 1));
        }
        records.push_back(record);
    }
    return records;
}

std::vector<Record> BankServer::records(const std::string& event) const {
    std::vector<Record> selected;
    // A record without an event field counts as having an empty event.
    for (auto& record : records())
        if (record["event"] == event) selected.push_back(record);
    return selected;
}

Tinyproxy::Tinyproxy(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    // A port is picked by binding to port 0 first; should another process take it meanwhile, the
    // next attempt picks another.
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = freeLoopbackPort();
        fs::path config = folder_ / "tinyproxy.conf";
        // LogLevel Connect makes the proxy log each CONNECT line, which the tests count.
        writeText(config, "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" +
                              (folder_ / "tinyproxy.log").string() + "\"\nLogLevel Connect\nPidFile \"" +
                              (folder_ / "tinyproxy.pid").string() +
                              "\"\nMaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n");
        pid_t pid = test_support::startProgram({"tinyproxy", "-d", "-c", config.string()}, -1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // Success once the port accepts. A child that has already exited, so that waitpid with
            // WNOHANG returns it, ends the attempt early; otherwise the port is checked again
            // every 20 ms for up to 5 s.
            if (canConnect(port_)) {
                pid_ = pid;
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A child that never answered is stopped before the next attempt picks a new port.
        if (pid_ < 0) test_support::stopProgram(pid);
    }
    if (pid_ < 0) throw std::runtime_error("tinyproxy did not start");
}

Tinyproxy::~Tinyproxy() { test_support::stopProgram(pid_); }

}  // namespace qtest
