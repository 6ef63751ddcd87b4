// The dialog mode's wiring in process, offscreen, with a real run against the bank test server:
// closing the dialog with Esc while the download runs stops the run after its current request,
// waits for it without blocking its notifications, and leaves no work file and no "Finished".
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <fstream>

#include "bulkdown/program/bulkdown_dialog_view.h"
#include "tests/support/window_test_support.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/session/http_session.h"

namespace bulkdown {
namespace {

namespace fs = std::filesystem;

class DialogSession : public test_support::windows::WindowTest {
protected:
    qtest::ScratchEnvironment env{"Download.log"};
};

TEST_F(DialogSession, EscapeDuringTheDownloadStopsTheRunAndLeavesNoWorkFile) {
    const std::string caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.root);
    ASSERT_FALSE(caFile.empty());
    transfer::session::setCaFile(caFile.c_str());
    fs::path content = env.root / "content";
    fs::create_directories(content);
    qtest::writeBytes(content / "big.bin", qtest::patternBytes(10 * 4096, 5));
    fs::path archive = env.root / "archive.tar.gz";
    ASSERT_EQ(std::system(("tar -czf '" + archive.string() + "' -C '" + content.string() + "' big.bin").c_str()), 0);
    qtest::BankServer bank(
        qtest::velmarAuthority(), env.root / "bank",
        {"download_file=" + archive.string(), "download_chunk_size=4096", "faults=dchunk:slow:*:inf", "delay_ms=300"});
    fs::path destination = env.root / "inbox";
    fs::create_directories(destination);
    transfer::writeParameter(transfer::downloadParameterFile(), "DestinationDir", destination.c_str());

    const fs::path catalog = env.root / "BulkdownEN.lang";
    std::ofstream(catalog) << "10011=Downloading %.0f\n";
    DownloadProgram program;
    program.texts = transfer::LanguageModule::loadFile(catalog.string()).value();
    program.token = "T";
    program.destination = destination.string();
    program.settings.authenticationUrl = bank.url("/auth");
    program.settings.downloadUrl = bank.url("/download");

    BulkdownDialogSession session(program);
    session.view().show();
    session.open(true);
    ASSERT_TRUE(session.downloadRuns());
    ASSERT_TRUE(test_support::windows::waitUntil([&] { return session.view().windowTitle().startsWith("Downloading"); },
                                                 std::chrono::seconds(30)));

    QTest::keyClick(&session.view(), Qt::Key_Escape);

    EXPECT_FALSE(session.downloadRuns());
    EXPECT_FALSE(session.view().isVisible());
    EXPECT_LT(bank.records("chunk").size(), 5u);
    EXPECT_FALSE(fs::exists(destination / "big.bin"));
    // The run's final notification was dropped: the state stays as the Start button left it.
    EXPECT_EQ(transfer::readState(transfer::downloadParameterFile()), transfer::TransferState::Transferring);
    EXPECT_EQ(env.workFiles(), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(env.temp))
        EXPECT_EQ(entry.path().filename().string().rfind("Bulkdown.ini", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace bulkdown
