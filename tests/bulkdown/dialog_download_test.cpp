// The download program in its dialog, end to end and offscreen: started by the download launcher
// from a page script, its buttons pressed by the window script (QORDA_UI_SCRIPT).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/bulkdown/download_workstation.h"

namespace bulkdown_tests {
namespace {

// Fixture that runs the download program end to end with the Qt offscreen platform, a folder for
// window snapshots and a window script file, all named through environment variables of this
// process.
class DialogDownload : public DownloadWorkstation {
protected:
    // The base SetUp runs first because env.root, under which the snapshots folder and the script
    // file live, comes from it.
    void SetUp() override {
        DownloadWorkstation::SetUp();
        snapshots = env.root / "snapshots";
        fs::create_directories(snapshots);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QORDA_UI_SNAPSHOTS", snapshots.c_str(), 1);
        ::setenv("QORDA_UI_SCRIPT", (env.root / "ui-script.txt").c_str(), 1);
    }
    // Only the two QORDA_UI variables are removed; QT_QPA_PLATFORM stays set to offscreen for the
    // rest of the process.
    void TearDown() override {
        DownloadWorkstation::TearDown();
        ::unsetenv("QORDA_UI_SNAPSHOTS");
        ::unsetenv("QORDA_UI_SCRIPT");
    }
    // Each line of the script names one button for the window script to press, in order.
    void script(const std::string& lines) { qtest::writeText(env.root / "ui-script.txt", lines); }
    // The buttons the window script pressed, in order.
    std::vector<std::string> presses() const {
        std::vector<std::string> pressed;
        // Only journal records of the "bulkdown" window whose fifth field is "pressed" count, so
        // names the script could not find are left out; the third field is the button name.
        for (const auto& fields : journal())
            if (fields.size() >= 5 && fields[0] == "press" && fields[1] == "bulkdown" && fields[4] == "pressed")
                pressed.push_back(fields[2]);
        return pressed;
    }
    // Both snapshot files must exist; one alone is not enough.
    bool snapshotsWritten() const {
        return fs::exists(snapshots / "bulkdown-1.png") && fs::exists(snapshots / "bulkdown-2.png");
    }
    fs::path snapshots;
};

TEST_F(DialogDownload, TheDialogDownloadsUnpacksAndClosesOnOk) {
    const std::string data = randomText(3 * kChunkSize, 11);
    makeArchive({{"statement.txt", "balance 100\n"}, {"data.bin", data}});
    startBank();
    script("ok\n");

    // The page gets "0" back as soon as the program has been launched; the rest of the run is
    // awaited separately.
    EXPECT_EQ(startDownload(false), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(qtest::readText(destination / "statement.txt"), "balance 100\n");
    EXPECT_EQ(qtest::readText(destination / "data.bin"), data);
    // The data is three chunks long, so at least three chunk requests reach the bank.
    EXPECT_GE(chunkRequests().size(), 3u);
    EXPECT_EQ(presses(), std::vector<std::string>{"ok"});
    EXPECT_EQ(state(), "Closed");
    EXPECT_EQ(pageStatus(), "0");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
    EXPECT_TRUE(snapshotsWritten());
    EXPECT_NE(log().find("Fin de l'initialisation"), std::string::npos);
}

TEST_F(DialogDownload, StopEndsTheRunAfterItsCurrentRequest) {
    makeArchive({{"big.bin", randomText(8 * kChunkSize, 12)}});
    // Every chunk request is slowed and delayed by 400 ms, so the "stop" line is pressed while the
    // first requests are still running.
    startBank({"faults=dchunk:slow:*:inf", "delay_ms=400"});
    script("stop\nok\n");

    EXPECT_EQ(startDownload(false), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(presses(), (std::vector<std::string>{"stop", "ok"}));
    // Fewer than 4 of the 8 chunks are requested: the run ends after the request in progress when
    // Stop is pressed.
    EXPECT_LT(chunkRequests().size(), 4u);
    // The archive was never completed, so nothing is unpacked into the destination.
    EXPECT_FALSE(fs::exists(destination / "big.bin"));
    EXPECT_EQ(state(), "Closed");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

TEST_F(DialogDownload, AForeignHostInProductionLeavesOnlyOk) {
    makeArchive({{"a.txt", "a"}});
    startBank();
    // With the production system and its roots installed, the test bank counts as a foreign host
    // and the download is refused before any chunk.
    setSystem("prod");
    installProductionRoots();
    // "start" is hidden: the script waits on it and presses nothing.
    script("ok\n");

    EXPECT_EQ(startDownload(false), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(presses(), std::vector<std::string>{"ok"});
    EXPECT_TRUE(chunkRequests().empty());
    EXPECT_EQ(state(), "Closed");
    EXPECT_NE(log().find("not allowed in  environment <0>"), std::string::npos);
    // No download file name in the log shows that the run never got as far as choosing a file.
    EXPECT_EQ(log().find("Downloaded file name"), std::string::npos);
}

TEST_F(DialogDownload, ARefusedTokenIsToldAndTheDialogFinishes) {
    makeArchive({{"a.txt", "a"}});
    // The bank answers the token check with "NOK:1", which the dialog reports as an expired
    // session.
    startBank({"auth_answer=NOK:1"});
    // The message box and the window each take a line: "OK" is no button name of the window.
    script("OK\nok\n");

    EXPECT_EQ(startDownload(false), "0");
    ASSERT_TRUE(waitProgramEnded());

    bool told = false;
    // A messagebox journal record carries the box's title in its second field and its text in its
    // third.
    for (const auto& fields : journal())
        if (fields.size() >= 3 && fields[0] == "messagebox" && fields[1] == "QordaBulkdown" &&
            fields[2] == "Your session has expired. Please sign in again.")
            told = true;
    EXPECT_TRUE(told);
    EXPECT_TRUE(chunkRequests().empty());
    EXPECT_EQ(state(), "Closed");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bulkdown_tests
