// qorda-transfer end to end: files uploaded through the tool arrive as one package that the tool
// downloads and unpacks again; refusals and bad command lines end with the documented statuses.
#include "platform/registry/registry.h"
#include "tests/transfer-session/support/test_peers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

using qtest::fs::path;

const std::string kTool = std::string(QORDA_BIN_DIR) + "/qorda-transfer";

// Runs the tool with the given arguments (already quoted); its exit status and its output.
struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string& arguments, const path& outputFile) {
    std::string command = kTool + " " + arguments + " > '" + outputFile.string() + "' 2>&1";
    int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = qtest::readText(outputFile);
    return run;
}

std::string quoted(const path& p) { return "'" + p.string() + "'"; }

// Environment "other": the Velmar root of the store is the trust anchor.
void useEnvironmentOther() {
    ASSERT_TRUE(platform::registry::setString(platform::registry::Hive::LocalMachine, "Software\\Orvalis", "System",
                                              "test"));
}

class QordaTransferTool : public ::testing::Test {
protected:
    qtest::ScratchEnvironment environment;
    path files = environment.root / "files";
    path inbox = environment.root / "inbox";
    path output = environment.root / "tool-output.txt";

    void SetUp() override {
        qtest::fs::create_directories(files);
        qtest::fs::create_directories(inbox);
    }
};

TEST_F(QordaTransferTool, UploadedFilesComeBackByteForByteThroughTheDownload) {
    std::string ca = qtest::installAndExportCa(qtest::velmarAuthority(), environment.root);
    ASSERT_FALSE(ca.empty());
    qtest::BankServer bank(qtest::velmarAuthority(), environment.root / "bank");
    useEnvironmentOther();

    const auto report = qtest::patternBytes(100000, 7);  // four chunks
    qtest::writeBytes(files / "report.bin", report);
    qtest::writeText(files / "note with blank.txt", "note\r\n");
    qtest::writeText(files / "note.meta", "kind=note\n");

    ToolRun up = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " 'a token' " +
                         quoted(files / "report.bin") + " " + quoted(files / "note with blank.txt") + ":" +
                         quoted(files / "note.meta"),
                     output);
    ASSERT_EQ(up.status, 0) << up.output;
    EXPECT_NE(up.output.find("upload completed: 2 files sent"), std::string::npos) << up.output;

    ASSERT_TRUE(bank.configure("download_file=" + bank.uploadFile("S0001").string()));
    ToolRun down = runTool("download " + bank.url("/auth") + " " + bank.url("/download") + " token " + quoted(inbox),
                       output);
    ASSERT_EQ(down.status, 0) << down.output;
    EXPECT_EQ(qtest::readBytes(inbox / "report.bin"), report);
    EXPECT_EQ(qtest::readText(inbox / "note&#32;with&#32;blank.txt"), "note\r\n");
    EXPECT_EQ(qtest::readText(inbox / "note.meta"), "kind=note\n");
    EXPECT_EQ(qtest::readText(inbox / "content.dat"),
              "report.bin|emptyfile.metadata\r\nnote&#32;with&#32;blank.txt|note.meta\r\n");
}

TEST_F(QordaTransferTool, TheProxyOfTheUsersSettingsCarriesTheTransfer) {
    ASSERT_FALSE(qtest::installAndExportCa(qtest::velmarAuthority(), environment.root).empty());
    useEnvironmentOther();
    qtest::BankServer bank(qtest::velmarAuthority(), environment.root / "bank");
    qtest::Tinyproxy proxy(environment.root / "tinyproxy");
    using platform::registry::Hive;
    const char* settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, settings, "ProxyEnable", 1));
    ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, settings, "ProxyServer", proxy.address()));

    qtest::writeText(files / "a.txt", "a");
    ToolRun up = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " t " + quoted(files / "a.txt"),
                         output);
    ASSERT_EQ(up.status, 0) << up.output;
    EXPECT_NE(up.output.find("proxy for " + bank.url("/auth") + ": " + proxy.address()), std::string::npos)
        << up.output;
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(bank.port())), std::string::npos) << proxy.log();
}

TEST_F(QordaTransferTool, RefusalsAndBadCommandLines) {
    // Without the platform's root in the store nothing is sent.
    qtest::writeText(files / "a.txt", "a");
    ToolRun noRoot = runTool("upload https://127.0.0.1:9/auth https://127.0.0.1:9/upload t " + quoted(files / "a.txt"),
                         output);
    EXPECT_EQ(noRoot.status, 1);
    EXPECT_NE(noRoot.output.find("root certificates were not found"), std::string::npos) << noRoot.output;

    std::string ca = qtest::installAndExportCa(qtest::velmarAuthority(), environment.root);
    ASSERT_FALSE(ca.empty());
    useEnvironmentOther();
    qtest::BankServer bank(qtest::velmarAuthority(), environment.root / "bank", {"auth_answer=NOK:7"});
    ToolRun refused = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " t " + quoted(files / "a.txt"),
                          output);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("refusal code 7"), std::string::npos) << refused.output;
    EXPECT_TRUE(bank.records("init").empty());

    for (const char* arguments : {"", "upload a b c", "download a b c", "download a b c d e", "copy a b c d",
                                  "upload a b c d --proxy"}) {
        EXPECT_EQ(runTool(arguments, output).status, 2) << arguments;
    }
}

}  // namespace
