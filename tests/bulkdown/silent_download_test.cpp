// The download program without a window, end to end: a page script drives the download launcher,
// which starts the signed program from "InstallRoot"; the program fetches the bank's archive in
// chunks over HTTPS and unpacks it into the page's destination folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "transfer-common/parameter_file.h"

#include "tests/bulkdown/download_workstation.h"

namespace bulkdown_tests {
namespace {

using Journal = std::vector<std::vector<std::string>>;

// The message boxes of the journal, as (caption, text).
std::vector<std::pair<std::string, std::string>> messageBoxes(const Journal& journal) {
    // Keeps only journal entries whose kind is "messagebox" and that have at least a caption and a
    // text, ignoring style and answer.
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const auto& fields : journal)
        if (fields.size() >= 3 && fields[0] == "messagebox") boxes.emplace_back(fields[1], fields[2]);
    return boxes;
}

using SilentDownload = DownloadWorkstation;

TEST_F(SilentDownload, TheArchiveArrivesInChunksAndIsUnpackedWithoutAnyWindow) {
    // Random bytes do not compress, so the archive stays above 3 × 4096 + 100 + 5000 bytes and the
    // download needs several chunk requests.
    const std::string data = randomText(3 * kChunkSize + 100, 1);
    const std::string noise = randomText(5000, 2);
    makeArchive({{"statement.txt", "balance 100\n"}, {"noise.bin", noise}, {"data.bin", data}});
    startBank();

    // For a silent start the page prints "0"; the download itself goes on in the launched program.
    EXPECT_EQ(startDownload(true, "abc"), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(qtest::readText(destination / "statement.txt"), "balance 100\n");
    EXPECT_EQ(qtest::readText(destination / "noise.bin"), noise);
    EXPECT_EQ(qtest::readText(destination / "data.bin"), data);
    const auto chunks = chunkRequests();
    EXPECT_GE(chunks.size(), 3u);
    // The token was passed as abc, and every chunk request must carry it exactly, without added
    // quotes.
    for (const auto& chunk : chunks) EXPECT_EQ(chunk.at("token"), "abc");  // the launcher's quotes are gone
    // A silent success shows nothing and leaves "Downloading"; the launcher then reads -2.
    EXPECT_TRUE(messageBoxes(journal()).empty());
    // After a silent success the state word stays "Downloading", and GetStatus then reports -2.
    EXPECT_EQ(state(), "Downloading");
    EXPECT_EQ(pageStatus(), "-2");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
    EXPECT_NE(log().find("Start Bulkdown"), std::string::npos) << log();
    EXPECT_NE(log().find("Multiple download WITH SSO !"), std::string::npos);
}

// An existing file is never overwritten: the new copy gets "(1)" before its extension, and one box
// with an empty caption names the new path.
TEST_F(SilentDownload, AnExistingFileIsKeptAndTheNewOneGetsANumberedName) {
    makeArchive({{"report.txt", "new report\n"}, {"other", "x"}});
    qtest::writeText(destination / "report.txt", "old report\n");
    startBank();

    EXPECT_EQ(startDownload(true), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(qtest::readText(destination / "report.txt"), "old report\n");
    EXPECT_EQ(qtest::readText(destination / "report(1).txt"), "new report\n");
    EXPECT_EQ(qtest::readText(destination / "other"), "x");
    const auto boxes = messageBoxes(journal());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "");
    EXPECT_EQ(boxes[0].second,
              "A file named \"report.txt\" already exists in the destination folder.\n"
              "The downloaded file was saved as \"" +
                  (destination / "report(1).txt").string() + "\".");
    EXPECT_EQ(state(), "Downloading");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

// A chunk refused on every retry ends the run with one titled "Download failed" box and no partial
// a.txt, and the state stays "Downloading".
TEST_F(SilentDownload, AFailureIsToldInAMessageBoxAndLeavesNoWorkFile) {
    makeArchive({{"a.txt", randomText(3 * kChunkSize, 3)}});
    // Chunk 2 is refused every time: the run gives up after its retries.
    startBank({"faults=dchunk:nok:2:inf"});

    EXPECT_EQ(startDownload(true), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(messageBoxes(journal()),
              (std::vector<std::pair<std::string, std::string>>{{"Qorda Bulk Download", "Download failed"}}));
    EXPECT_FALSE(fs::exists(destination / "a.txt"));
    EXPECT_EQ(state(), "Downloading");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

// Every chunk is slowed by 300 ms, which keeps the first program running while the second start
// and the direct run happen.
TEST_F(SilentDownload, ASecondStartWhileTheProgramRunsChangesNothing) {
    const std::string data = randomText(4 * kChunkSize, 4);
    makeArchive({{"a.txt", data}});
    startBank({"faults=dchunk:slow:*:inf", "delay_ms=300"});

    EXPECT_EQ(startDownload(true), "0");
    ASSERT_TRUE(waitFor([this] { return state() == "Downloading"; }));
    // A snapshot of the parameter file taken before the second start, compared byte for byte
    // afterwards.
    const std::string before = qtest::readText(parameterFilePath());

    // The launcher sees the running program and reports its state (3, "Downloading").
    EXPECT_EQ(startDownload(false, "other token"), "3");
    // The program started by hand ends at once without touching the parameter file.
    EXPECT_EQ(std::system((std::string(QORDA_BIN_DIR) + "/QordaBulkdown '\"x\"'").c_str()), 0);
    EXPECT_EQ(qtest::readText(parameterFilePath()), before);

    ASSERT_TRUE(waitProgramEnded());
    EXPECT_EQ(qtest::readText(destination / "a.txt"), data);
    // Every chunk carries the first start's default token, so the second start's token never
    // reached the bank.
    for (const auto& chunk : chunkRequests()) EXPECT_EQ(chunk.at("token"), "TOKEN-7");
}

// With the system set to PROD and the two roots installed, the program checks the URL's host and
// rejects the bank's. It closes without any chunk or box, logs the refusal, and GetStatus reads
// "0".
TEST_F(SilentDownload, AForeignHostInProductionClosesWithoutDownloading) {
    makeArchive({{"a.txt", "a"}});
    startBank();
    setSystem("PROD");
    installProductionRoots();

    EXPECT_EQ(startDownload(true), "0");
    ASSERT_TRUE(waitProgramEnded());

    EXPECT_EQ(state(), "Closed");
    EXPECT_TRUE(chunkRequests().empty());
    EXPECT_TRUE(messageBoxes(journal()).empty());
    EXPECT_NE(log().find("hostname in url <" + bank->url("/auth") + "> not allowed in  environment <0>"),
              std::string::npos)
        << log();
    EXPECT_EQ(pageStatus(), "0");
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

// Writes the parameters and signs both URLs, then changes the download URL after signing. The
// program, started directly with a quoted token, must refuse the file before sending anything to
// the bank.
TEST_F(SilentDownload, AParameterFileChangedAfterItsSignatureIsRefused) {
    makeArchive({{"a.txt", "a"}});
    startBank();
    // The parameters as a launcher writes them, then the download URL changed behind its back.
    const transfer::ParameterFile file{parameterFilePath(), transfer::Direction::Download};
    transfer::writeParameter(file, "UrlAuthentication", bank->url("/auth").c_str());
    transfer::writeParameter(file, "UrlAuthorization", bank->url("/download").c_str());
    transfer::writeParameter(file, "DestinationDir", destination.c_str());
    transfer::writeParameter(file, "SilentMode", "YES");
    transfer::writeSignature(file, bank->url("/auth"), bank->url("/download"));
    transfer::writeParameter(file, "UrlAuthorization", bank->url("/elsewhere").c_str());

    // Run without the launcher, so the hand-written parameter file is the only input.
    EXPECT_EQ(std::system((std::string(QORDA_BIN_DIR) + "/QordaBulkdown '\"t\"'").c_str()), 0);

    EXPECT_EQ(state(), "Closed");
    EXPECT_TRUE(bank->records().empty());
    EXPECT_NE(
        log().find("Tampered with the \"UrlAuthentication\" or \"UrlAuthorization\" entries in INI-file! Rejected"),
        std::string::npos)
        << log();
    EXPECT_TRUE(messageBoxes(journal()).empty());
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

// "beta" needs roots that SetUp never installs, so preparing the connection fails: one titled box,
// and not a single bank record.
TEST_F(SilentDownload, WithoutThePlatformRootNothingIsSent) {
    makeArchive({{"a.txt", "a"}});
    startBank();
    setSystem("beta");  // the production roots are not in the store

    EXPECT_EQ(startDownload(true), "0");
    ASSERT_TRUE(waitProgramEnded());

    const auto boxes = messageBoxes(journal());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Qorda Bulk Download");
    EXPECT_NE(boxes[0].second.find("could not be prepared"), std::string::npos) << boxes[0].second;
    EXPECT_TRUE(bank->records().empty());
    EXPECT_EQ(leftInTemporaryFolder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bulkdown_tests
