// qorda-transfer end to end: files uploaded through the tool arrive as one package that the tool
// downloads and unpacks again; refusals and bad command lines end with the documented statuses.
#include "platform/registry/registry.h"
#include "tests/support/run_program.h"
#include "tests/transfer-session/support/test_peers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qtest::fs::path;

// QORDA_BIN_DIR is supplied by the build and names the folder that holds the built tool.
const std::string kTool = std::string(QORDA_BIN_DIR) + "/qorda-transfer";

// Runs the tool with the given arguments (already quoted); its exit status and its output, standard
// error included.
test_support::ProgramRun runTool(const std::string& arguments) {
    // errorsIntoOutput merges standard error into out, so the message checks see both streams.
    return test_support::runCommand(kTool + " " + arguments, {.errorsIntoOutput = true});
}

// Single quotes keep a path that contains blanks together as one argument.
std::string quoted(const path& p) { return "'" + p.string() + "'"; }

// Environment "other": the Velmar root of the store is the trust anchor.
void useEnvironmentOther() {
    // "test" is neither prod nor beta, so it selects environment 2, whose built-in table admits
    // the loopback bank server.
    ASSERT_TRUE(
        platform::registry::setString(platform::registry::Hive::LocalMachine, "Software\\Orvalis", "System", "test"));
}

class QordaTransferTool : public ::testing::Test {
protected:
    qtest::ScratchEnvironment environment;
    path files = environment.root / "files";
    path inbox = environment.root / "inbox";

    void SetUp() override {
        qtest::fs::create_directories(files);
        qtest::fs::create_directories(inbox);
    }
};

TEST_F(QordaTransferTool, UploadedFilesComeBackByteForByteThroughTheDownload) {
    // An empty path means the root could not be installed or exported.
    std::string ca = qtest::installAndExportCa(qtest::velmarAuthority(), environment.root);
    ASSERT_FALSE(ca.empty());
    qtest::BankServer bank(qtest::velmarAuthority(), environment.root / "bank");
    useEnvironmentOther();

    // 100000 bytes generated from seed 7, which is enough for the upload to send several chunks.
    const auto report = qtest::patternBytes(100000, 7);  // four chunks
    qtest::writeBytes(files / "report.bin", report);
    qtest::writeText(files / "note with blank.txt", "note\r\n");
    qtest::writeText(files / "note.meta", "kind=note\n");

    // A colon pairs a data file with its metadata file: "note with blank.txt" travels with
    // note.meta, while report.bin is sent without one.
    auto up = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " 'a token' " +
                      quoted(files / "report.bin") + " " + quoted(files / "note with blank.txt") + ":" +
                      quoted(files / "note.meta"));
    ASSERT_EQ(up.status, 0) << up.out;
    EXPECT_NE(up.out.find("upload completed: 2 files sent"), std::string::npos) << up.out;

    // The download endpoint is configured to serve the package the upload stored as S0001, so the
    // download returns exactly what was sent.
    ASSERT_TRUE(bank.configure("download_file=" + bank.uploadFile("S0001").string()));
    auto down = runTool("download " + bank.url("/auth") + " " + bank.url("/download") + " token " + quoted(inbox));
    ASSERT_EQ(down.status, 0) << down.out;
    EXPECT_EQ(qtest::readBytes(inbox / "report.bin"), report);
    // On download, a blank in a file name is written as &#32;. content.dat lists each
    // data|metadata pair on a CRLF line, with emptyfile.metadata standing in for a file that was
    // sent without metadata.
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
    // The proxy is set only through the user's settings. The test passes if the tool reports that
    // proxy and the proxy logs a CONNECT to the bank's port.
    ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, settings, "ProxyServer", proxy.address()));

    qtest::writeText(files / "a.txt", "a");
    auto up = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " t " + quoted(files / "a.txt"));
    ASSERT_EQ(up.status, 0) << up.out;
    EXPECT_NE(up.out.find("proxy for " + bank.url("/auth") + ": " + proxy.address()), std::string::npos) << up.out;
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(bank.port())), std::string::npos) << proxy.log();
}

TEST_F(QordaTransferTool, RefusalsAndBadCommandLines) {
    // Without the platform's root in the store nothing is sent.
    qtest::writeText(files / "a.txt", "a");
    // No root is installed yet, so the tool exits with 1 before it uses the URLs on port 9.
    auto noRoot = runTool("upload https://127.0.0.1:9/auth https://127.0.0.1:9/upload t " + quoted(files / "a.txt"));
    EXPECT_EQ(noRoot.status, 1);
    EXPECT_NE(noRoot.out.find("root certificates were not found"), std::string::npos) << noRoot.out;

    std::string ca = qtest::installAndExportCa(qtest::velmarAuthority(), environment.root);
    ASSERT_FALSE(ca.empty());
    useEnvironmentOther();
    // The bank answers authentication with NOK:7. The tool exits with 1, reports code 7, and never
    // reaches the init step.
    qtest::BankServer bank(qtest::velmarAuthority(), environment.root / "bank", {"auth_answer=NOK:7"});
    auto refused = runTool("upload " + bank.url("/auth") + " " + bank.url("/upload") + " t " + quoted(files / "a.txt"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("refusal code 7"), std::string::npos) << refused.out;
    EXPECT_TRUE(bank.records("init").empty());

    for (const char* arguments :
         {"", "upload a b c", "download a b c", "download a b c d e", "copy a b c d", "upload a b c d --proxy"}) {
        EXPECT_EQ(runTool(arguments).status, 2) << arguments;
    }
}

}  // namespace
