/*
 * Checks bulkdown::runDownload against a local BankServer that serves a gzip tar in chunks, with
 * failures chosen by settings strings. SetUp clears any earlier session, installs and exports the
 * Velmar authority as the CA file, makes the parameter file's folder exist, writes DestinationDir,
 * and builds the archive. run() records every notification and the Token value seen at each
 * progress. The tests then compare the bank's recorded requests, the unpacked files, the files
 * left behind and the log. TearDown clears the session and CA file, then deletes the parameter
 * file and any folders SetUp made.
 */
#include "bulkdown/session/download_session.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/session/http_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

namespace fs = qtest::fs;

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts without a download session left by an earlier test.
        bulkdown::releaseDownloadSession();
        caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.temp);
        ASSERT_FALSE(caFile.empty());
        transfer::session::setCaFile(caFile.c_str());
        // The parameter file's path is fixed for the process: make its folder exist for this test.
        fs::path folder = fs::path(transfer::downloadParameterFile().path).parent_path();
        // Walks up to the topmost missing ancestor, so TearDown removes only what SetUp made. If
        // /a exists but /a/b/c does not, createdFolder ends as /a/b. If the folder already exists,
        // it stays empty.
        for (fs::path p = folder; !p.empty() && !fs::exists(p); p = p.parent_path()) createdFolder = p;
        fs::create_directories(folder);
        destination = env.root / "destination";
        fs::create_directories(destination);
        transfer::writeParameter(transfer::downloadParameterFile(), "DestinationDir", destination.c_str());
        makeArchive();
    }
    void TearDown() override {
        bulkdown::releaseDownloadSession();
        // Clears the CA file so later tests do not inherit it.
        transfer::session::setCaFile(nullptr);
        std::error_code ec;
        fs::remove(transfer::downloadParameterFile().path, ec);
        if (!createdFolder.empty()) fs::remove_all(createdFolder, ec);
    }

    // report.txt (text) and data.bin (100000 bytes) in a gzip-compressed tar.
    void makeArchive() {
        fs::path content = env.root / "content";
        fs::create_directories(content);
        qtest::writeText(content / "report.txt", "quarterly report\n");
        dataBytes = qtest::patternBytes(100000, 7);
        qtest::writeBytes(content / "data.bin", dataBytes);
        archive = env.root / "archive.tar.gz";
        // Paths are single-quoted for the shell. The member order, report.txt then data.bin, is
        // the order expected in unpackedNames.
        std::string command = "tar -czf '" + archive.string() + "' -C '" + content.string() + "' report.txt data.bin";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void startBank(std::vector<std::string> settings = {}) {
        // The archive is always served, after whatever settings the caller gave.
        settings.push_back("download_file=" + archive.string());
        bank = std::make_unique<qtest::BankServer>(qtest::velmarAuthority(), env.root / "bank", settings);
    }
    int chunksOfArchive(int chunkSize) const {
        auto size = static_cast<int>(fs::file_size(archive));
        // Rounds up. A 10000-byte archive with 4096-byte chunks gives (10000 + 4095) / 4096 = 3.
        return (size + chunkSize - 1) / chunkSize;
    }
    int run(const char* token = "TOKEN-D") {
        bulkdown::DownloadRun arguments;
        arguments.token = token;
        arguments.authenticationUrl = bank->url("/auth");
        arguments.downloadUrl = bank->url("/download");
        arguments.stop = &stop;
        arguments.clashMessageTemplate = "The file %s was saved as %s";
        arguments.notify = [this](int code, int sequence, int total) {
            notifications.push_back({code, sequence, total});
            // On each progress (code 1), the Token stored in the parameter file at that moment is
            // saved.
            if (code == 1)
                tokenDuringRun.push_back(transfer::readParameter(transfer::downloadParameterFile(), "Token", 1000));
            if (onNotify) onNotify(code, sequence, total);
        };
        int code = bulkdown::runDownload(arguments);
        // The result field must match the return value.
        EXPECT_EQ(arguments.result, code);
        names = arguments.unpackedNames;
        return code;
    }
    std::vector<int> requestedChunks() const {
        std::vector<int> sequences;
        // Sequence numbers of the chunk requests, in the order the bank recorded them.
        for (auto& record : bank->records("chunk")) sequences.push_back(std::stoi(record["sequence"]));
        return sequences;
    }
    // Files the run may have left in the temporary and work folders.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found = env.workFiles();
        for (const auto& entry : fs::recursive_directory_iterator(env.temp)) {
            std::string name = entry.path().filename().string();
            // The exported CA file sits in the same folder and is not counted.
            if (name.rfind("vlm", 0) == 0 && entry.path().string() != caFile) found.push_back(name);
        }
        return found;
    }

    // The log is named Download.log, and env.log() reads it back.
    qtest::ScratchEnvironment env{"Download.log"};
    std::string caFile;
    fs::path createdFolder, destination, archive;
    std::vector<unsigned char> dataBytes;
    std::unique_ptr<qtest::BankServer> bank;
    // Atomic, because a separate thread sets it during the stop test while the run reads it.
    std::atomic<bool> stop{false};
    std::function<void(int, int, int)> onNotify;
    std::vector<std::vector<int>> notifications;
    std::vector<std::string> tokenDuringRun;
    std::vector<std::string> names;
};

class DownloadChunkSizes : public Download, public ::testing::WithParamInterface<int> {};

TEST_P(DownloadChunkSizes, FetchesJoinsConfirmsAndUnpacks) {
    int chunkSize = GetParam();
    startBank({"download_chunk_size=" + std::to_string(chunkSize)});
    int chunks = chunksOfArchive(chunkSize);
    // The final notification carries the return code, and on success that code is -2.
    EXPECT_EQ(run(), bulkdown::kDownloadSucceeded);

    EXPECT_EQ(names, (std::vector<std::string>{"report.txt", "data.bin"}));
    EXPECT_EQ(qtest::readText(destination / "report.txt"), "quarterly report\n");
    EXPECT_EQ(qtest::readBytes(destination / "data.bin"), dataBytes);

    auto auth = bank->records("auth");
    ASSERT_EQ(auth.size(), 1u);
    // The authentication request carries only the token. Each chunk request names the event, the
    // token and a zero-based sequence number, and uses a fixed user agent.
    EXPECT_EQ(auth[0]["body"], "token=TOKEN-D");
    auto chunkRecords = bank->records("chunk");
    ASSERT_EQ(static_cast<int>(chunkRecords.size()), chunks);
    for (int n = 0; n < chunks; ++n) {
        EXPECT_EQ(chunkRecords[static_cast<std::size_t>(n)]["body"],
                  "Event.download.chunk=h&token=TOKEN-D&sequenceNr=" + std::to_string(n));
        EXPECT_EQ(chunkRecords[static_cast<std::size_t>(n)]["agent"], "Velmar Multiple Download");
    }
    auto complete = bank->records("complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["body"], "Event.download.complete=h&token=TOKEN-D");

    // Start, one progress per chunk but the last, the final code; the token is kept while chunks
    // remain and emptied once the files are unpacked.
    ASSERT_EQ(static_cast<int>(notifications.size()), chunks + 1);
    EXPECT_EQ(notifications.front(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(notifications.back(), (std::vector<int>{-2, chunks, chunks}));
    // Written after each chunk that leaves more to fetch, so seen from the second progress on.
    for (std::size_t i = 1; i < tokenDuringRun.size(); ++i) EXPECT_EQ(tokenDuringRun[i], "TOKEN-D");
    EXPECT_EQ(transfer::readParameter(transfer::downloadParameterFile(), "Token", 1000), "");

    EXPECT_TRUE(leftovers().empty());
    std::string log = env.log();
    EXPECT_NE(log.find(" Value returned by 'FetchBlock': 0\r\n"), std::string::npos);
    EXPECT_NE(log.find(" #Velmar-Download-Response: OK\r\n"), std::string::npos);
    // The closing line must be the very last thing in the log.
    EXPECT_EQ(log.size() - log.rfind(" Closing log file !\r\n\r\n"), std::string(" Closing log file !\r\n\r\n").size());
}

// 1 << 20 bytes is more than the 100000 bytes packed, so that size presumably takes a single
// chunk.
INSTANTIATE_TEST_SUITE_P(Sizes, DownloadChunkSizes, ::testing::Values(32768, 4096, 1 << 20));

// One failure case: extra bank settings, the expected code, the chunk requests, the number of
// completion requests, whether data.bin was unpacked, and any repeated requests.
struct RunCase {
    const char* label;
    std::vector<std::string> settings;
    int code;
    std::vector<int> chunks;  // sequence numbers asked for, in order; {-1}: every chunk
    int completions;
    bool unpacked;
    int repeated = 0;  // with {-1}: requests beyond one per chunk
};

class DownloadRuns : public Download, public ::testing::WithParamInterface<RunCase> {};

TEST_P(DownloadRuns, FinalCodes) {
    // 4096-byte chunks: the archive takes about 25 of them.
    auto settings = GetParam().settings;
    settings.push_back("download_chunk_size=4096");
    startBank(settings);
    EXPECT_EQ(run(), GetParam().code);
    auto chunks = requestedChunks();
    // {-1} means count the requests instead of listing them.
    if (GetParam().chunks.size() == 1 && GetParam().chunks[0] == -1) {
        // Every chunk once.
        ASSERT_EQ(static_cast<int>(chunks.size()), chunksOfArchive(4096) + GetParam().repeated);
    } else {
        EXPECT_EQ(chunks, GetParam().chunks);
    }
    EXPECT_EQ(static_cast<int>(bank->records("complete").size()), GetParam().completions);
    EXPECT_EQ(bank->records("auth").size(), 1u);
    EXPECT_EQ(fs::exists(destination / "data.bin"), GetParam().unpacked);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(notifications.back()[0], GetParam().code);
}

// Read with the expected requests, a dchunk fault names a chunk and how many times it strikes, and
// inf means every time. A chunk is tried three times before the run gives -1, and the count starts
// again for each chunk. A refused login gives -23, and a login answer with no verdict gives -80. A
// wrong announced size shows as -9 after all chunks, and a missing total after chunk 0 gives -9
// too. A refused completion still ends in -2 with the files unpacked.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRuns,
    ::testing::Values(
        RunCase{"WrongContentLengthRetried", {"faults=dchunk:wrong-length:1:2"}, -2, {-1}, 1, true, 2},
        RunCase{"ThreeFailuresAtOneChunk", {"faults=dchunk:wrong-length:1:inf"}, -1, {0, 1, 1, 1}, 0, false},
        RunCase{"MissingContentLength", {"faults=dchunk:missing-length:0:inf"}, -1, {0, 0, 0}, 0, false},
        RunCase{"RefusedChunk", {"faults=dchunk:nok:2:inf"}, -1, {0, 1, 2, 2, 2}, 0, false},
        RunCase{"ClosedConnection", {"faults=dchunk:close:0:inf", "close_connections=1"}, -1, {0, 0, 0}, 0, false},
        // After two failures at chunk 0 the count starts again for chunk 1.
        RunCase{"LaterChunkRestartsTheCount",
                {"faults=dchunk:nok:0:2,dchunk:nok:1:inf"},
                -1,
                {0, 0, 0, 1, 1, 1, 1},
                0,
                false},
        RunCase{"AuthenticationRefused", {"auth_answer=NOK:3"}, -23, {}, 0, false},
        RunCase{"AuthenticationWithoutVerdict", {"auth_answer=Welcome"}, -80, {}, 0, false},
        RunCase{"JoinedSizeWrong", {"announce_size=123"}, -9, {-1}, 0, false},
        RunCase{"TotalChunksMissing", {"omit_total_chunks=1"}, -9, {0}, 0, false},
        RunCase{"CompletionRefusedStillDone", {"download_complete_response=NOK"}, -2, {-1}, 1, true}),
    [](const auto& info) { return std::string(info.param.label); });

// When one chunk covers the whole archive, the missing total-chunks header does no harm.
TEST_F(Download, AOneChunkFileNeedsNoTotalChunksHeader) {
    startBank({"omit_total_chunks=1", "download_chunk_size=1000000"});
    EXPECT_EQ(run(), bulkdown::kDownloadSucceeded);
    EXPECT_EQ(requestedChunks(), (std::vector<int>{0}));
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(Download, StopEndsTheRunAfterTheCurrentChunk) {
    startBank({"download_chunk_size=4096", "faults=dchunk:slow:5:1", "delay_ms=600"});
    std::thread presser;
    // Stop is pressed 200 ms into a run slowed by 600 ms. The expected requests then end at chunk
    // 5, with no completion sent, nothing unpacked, and the token kept.
    onNotify = [&](int code, int sequence, int) {
        if (code == 1 && sequence == 5)
            presser = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stop = true;
            });
    };
    EXPECT_EQ(run(), bulkdown::kDownloadStopped);
    // Joined only if the thread was started. A std::thread that is still joinable when destroyed
    // would end the process.
    if (presser.joinable()) presser.join();
    EXPECT_EQ(requestedChunks(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(bank->records("complete").empty());
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(transfer::readParameter(transfer::downloadParameterFile(), "Token", 1000), "TOKEN-D");
}

TEST_F(Download, UnpackingKeepsExistingFiles) {
    startBank();
    qtest::writeText(destination / "report.txt", "mine");
    EXPECT_EQ(run(), bulkdown::kDownloadSucceeded);
    EXPECT_EQ(qtest::readText(destination / "report.txt"), "mine");
    // The existing file is kept. The new one gets "(1)" before its extension, and the clash is
    // journaled using clashMessageTemplate.
    EXPECT_EQ(qtest::readText(destination / "report(1).txt"), "quarterly report\n");
    auto entries = env.journalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0][2].find("The file report.txt was saved as"), std::string::npos);
}

TEST_F(Download, AnUnpackedFileThatCannotBeWrittenIsMinus9) {
    startBank();
    // A DestinationDir that names no folder gives kDownloadWrongSize, no unpacked names, and a
    // token kept for another try.
    transfer::writeParameter(transfer::downloadParameterFile(), "DestinationDir", (destination / "missing").c_str());
    EXPECT_EQ(run(), bulkdown::kDownloadWrongSize);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(transfer::readParameter(transfer::downloadParameterFile(), "Token", 1000), "TOKEN-D");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Download, FetchBlockReportsFileErrors) {
    startBank();
    int sequence = 0;
    int total = 0;
    // The part file cannot be made in a folder that does not exist.
    std::string target = (env.root / "no-folder" / "vlm1.tmp").string();
    // Called directly with a target in a missing folder, FetchBlock returns -3, leaves sequence
    // untouched and creates no work files.
    EXPECT_EQ(bulkdown::FetchBlock(bank->url("/auth").c_str(), nullptr, bank->url("/download").c_str(), nullptr, "T",
                                   target.c_str(), sequence, total),
              -3);
    EXPECT_EQ(sequence, 0);
    EXPECT_TRUE(env.workFiles().empty());
}

}  // namespace
