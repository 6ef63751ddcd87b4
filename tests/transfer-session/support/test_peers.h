// Test peers of the transfer tests: a scratch environment (every folder the suite may touch points
// into a temporary folder), the bank test server as a child process, tinyproxy, and certificates.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qtest {

namespace fs = std::filesystem;

std::string readText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);
std::vector<unsigned char> readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes);
// Deterministic bytes of the given size.
std::vector<unsigned char> patternBytes(std::size_t size, unsigned seed);
int countOccurrences(const std::string& text, const std::string& what);

// A temporary folder for one test, with QORDA_MACHINE_DIR, QORDA_USER_DIR, TMPDIR,
// XDG_RUNTIME_DIR and QORDA_UI_JOURNAL pointing into it, the current folder set to its work
// folder and the diagnostic log written to log/ with debug lines on. Undone by the destructor.
class ScratchEnvironment {
public:
    explicit ScratchEnvironment(const char* logFileName = "Upload.log");
    ~ScratchEnvironment();
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

    fs::path root, work, temp, logFile, journal;
    std::string log() const { return readText(logFile); }
    // The journal's lines, each split into its fields.
    std::vector<std::vector<std::string>> journalEntries() const;
    // Files left in the work folder.
    std::vector<std::string> workFiles() const;

private:
    fs::path previousFolder_;
};

// A test certification authority made with the openssl tool (once per process and subject).
struct Authority {
    fs::path folder;  // ca.pem, ca.der, server.pem, server.key
    std::vector<unsigned char> der;
};
const Authority& velmarAuthority();    // "Velmar Certification Authority", locality varedirizu
const Authority& strangerAuthority();  // a CA the client does not trust

// Puts the authority's certificate into the current user's ROOT store and exports the CA file of
// environment 2; returns its path ("" on failure).
std::string installAndExportCa(const Authority& authority, const fs::path& folder);

using Record = std::map<std::string, std::string>;

// The bank test server, started in the constructor and stopped (SIGTERM) in the destructor.
class BankServer {
public:
    BankServer(const Authority& authority, const fs::path& storage, const std::vector<std::string>& settings = {});
    ~BankServer();
    BankServer(const BankServer&) = delete;
    BankServer& operator=(const BankServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // POST /control/config with a form body; true when the server accepted it.
    bool configure(const std::string& formBody) const;
    std::vector<Record> records() const;
    std::vector<Record> records(const std::string& event) const;
    fs::path uploadFile(const std::string& session) const { return storage_ / "uploads" / (session + ".bin"); }

private:
    const Authority& authority_;
    fs::path storage_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// tinyproxy on a loopback port, with its own configuration and log.
class Tinyproxy {
public:
    explicit Tinyproxy(const fs::path& folder);
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readText(folder_ / "tinyproxy.log"); }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

fs::path bankServerScript();

}  // namespace qtest
