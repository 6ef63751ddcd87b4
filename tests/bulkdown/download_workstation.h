// A workstation for the download program's end-to-end tests: private registry, certificate stores,
// temporary and runtime folders (qtest::ScratchEnvironment), the download launcher registered,
// "InstallRoot" naming the build's folder of signed programs, the bank test server serving a
// gzip-compressed tar archive in small chunks, and page scripts run by qorda-page.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "tests/transfer-session/support/test_peers.h"

namespace bulkdown_tests {

namespace fs = std::filesystem;

struct PageRun {
    int status = -1;
    std::string out;
    std::string err;
};

class DownloadWorkstation : public ::testing::Test {
protected:
    static constexpr int kChunkSize = 4096;

    void SetUp() override;
    void TearDown() override;

    // The archive the bank sends: these files (name, content) packed with the tar tool.
    void makeArchive(const std::vector<std::pair<std::string, std::string>>& files);
    void startBank(std::vector<std::string> settings = {});

    // Runs a page script; its output.
    PageRun page(const std::string& script);
    // A page that sets the destination folder and starts the download with two URLs; the start
    // method's result.
    std::string startDownload(bool silent, const std::string& token = "TOKEN-7");
    // The page's GetStatus.
    std::string pageStatus();
    // Waits (bounded) until a program the launcher started has taken its mutex and let it go.
    bool waitProgramEnded();
    bool programRuns() const;

    std::string parameterFilePath() const;
    std::string state() const;
    // Files left in the temporary folder, the parameter file excepted.
    std::vector<std::string> leftInTemporaryFolder() const;
    // Message boxes and other events of the journal: kind, caption, text, style, answer.
    std::vector<std::vector<std::string>> journal() const { return env.journalEntries(); }
    std::vector<qtest::Record> chunkRequests() const;
    std::string log() const { return env.log(); }
    void setSystem(const std::string& value);
    // Two self-signed roots named as the production and certification environments' roots, in
    // the machine's ROOT store.
    void installProductionRoots();

    qtest::ScratchEnvironment env{"Download.log"};
    fs::path destination;
    fs::path archive;
    std::unique_ptr<qtest::BankServer> bank;
};

std::string js(const std::string& text);
// Bytes that do not compress, as text.
std::string randomText(std::size_t size, unsigned seed);

// Polls the condition every 20 ms for at most the limit.
template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace bulkdown_tests
