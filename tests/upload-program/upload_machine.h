// A workstation for the upload program's end-to-end tests: scratch registry hives and stores, the
// launcher registered, the development root CA trusted for the program signature, the bank test
// server on loopback with its CA in the ROOT store, and pages run by qorda-page as processes.
#pragma once

#include "tests/transfer-session/support/test_peers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace upload_tests {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with its arguments (no shell), collecting its output; killed after limitSeconds.
// Output goes through files, not pipes: a page leaves the transfer program running, and it must be
// able to write after the page has ended (test_support::runProgram reads pipes and closes them).
RunResult runProgram(const std::vector<std::string>& arguments, int limitSeconds = 120);

std::string binary(const std::string& name);

class UploadMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bank with its settings ("name=value"), started on first use.
    qtest::BankServer& bank(const std::vector<std::string>& settings = {});
    // Writes [FileList] as the file selection control does.
    void selectFiles(const std::vector<fs::path>& files);
    // A data file in the files folder.
    fs::path dataFile(const std::string& name, const std::string& content);
    // The upload page: mode "window" or "silent"; metadata as file/text pairs.
    RunResult uploadPage(const std::string& mode, int postAction,
                         const std::vector<std::pair<fs::path, std::string>>& metadata = {},
                         const std::string& token = "TOKEN-1");
    // Answers for message boxes and windows, one per line (QORDA_UI_SCRIPT).
    void uiScript(const std::vector<std::string>& lines);
    void setMachineValue(const std::string& name, const std::string& value);

    // The statuses the page saw, in order.
    static std::vector<int> statuses(const std::string& pageOutput);
    // The journal's message boxes as (text, style) pairs.
    std::vector<std::pair<std::string, std::string>> messageBoxes() const;
    std::string state() const;
    std::string uploadLog() const { return qtest::readText(logs / "Upload.log"); }
    // The files of the temporary folder whose names start with "vlm".
    std::vector<std::string> workFiles() const;
    // The last package the bank received, unpacked with GNU tar: member name -> content.
    std::map<std::string, std::string> receivedPackage();

    std::unique_ptr<qtest::ScratchEnvironment> env;
    std::unique_ptr<qtest::BankServer> bank_;
    fs::path files, logs, ini;
};

}  // namespace upload_tests
