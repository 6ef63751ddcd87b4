/*
 * Drives UploadSession against the bank server through authentication, initialisation, the chunk
 * loop, completion and abort, and runs parseAnswer directly on answer bodies. The Upload fixture
 * installs the CA and sets the CA file in SetUp. Each test starts the server with settings that
 * script its answers or faults, and writes a pattern package as vlm1A.tmp in the scratch temp
 * folder. The hooks record progress and the enabling of Close. Results are checked in the server's
 * request log, the stored upload file, the diagnostic log and the UI journal. An upload runs
 * initialiseUpload, then runChunkLoop, then completeUpload or abortUpload.
 */
#include "bulkup/session/upload_session.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/session/http_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using qtest::Record;
namespace fs = qtest::fs;

class Upload : public ::testing::Test {
protected:
    // The CA file is set before any session call creates a handle.
    void SetUp() override {
        session.release();
        caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.temp);
        ASSERT_FALSE(caFile.empty());
        transfer::session::setCaFile(caFile.c_str());
    }
    void TearDown() override {
        session.release();
        transfer::session::setCaFile(nullptr);
    }

    // Each setting becomes a --set argument, so every test scripts the server before it starts.
    void startBank(const std::vector<std::string>& settings = {}) {
        bank = std::make_unique<qtest::BankServer>(qtest::velmarAuthority(), env.root / "bank", settings);
    }
    // The bytes are kept so that tests can compare them with what the server stored.
    fs::path makePackage(std::size_t size, unsigned seed = 1) {
        package = qtest::patternBytes(size, seed);
        fs::path path = env.temp / "vlm1A.tmp";
        qtest::writeBytes(path, package);
        return path;
    }
    // The same proxy is passed for both the authentication URL and the upload URL; total receives
    // the chunk count.
    int initialise(const fs::path& path, const char* proxy = nullptr, bool resumed = false) {
        return session.initialiseUpload(path.c_str(), bank->url("/auth").c_str(), proxy, bank->url("/upload").c_str(),
                                        proxy, "TOKEN-1", resumed, total);
    }
    int chunkLoop() {
        bulkup::ChunkLoopHooks hooks;
        // Each progress entry is the status, the index of the next chunk and the chunk count.
        hooks.progress = [this](int status, int next, int totalChunks) {
            progress.push_back({status, next, totalChunks});
        };
        hooks.enableClose = [this](bool enabled) { closeEnabled.push_back(enabled); };
        return session.runChunkLoop(hooks);
    }
    std::vector<int> sentSequences() {
        std::vector<int> sequences;
        // Every chunk request in the order sent, retries included.
        for (auto& record : bank->records("chunk")) sequences.push_back(std::stoi(record["sequence"]));
        return sequences;
    }

    qtest::ScratchEnvironment env;
    bulkup::UploadSession session;
    std::string caFile;
    std::unique_ptr<qtest::BankServer> bank;
    std::vector<unsigned char> package;
    // Stays -1 until initialiseUpload writes the chunk count.
    int total = -1;
    std::vector<std::vector<int>> progress;
    std::vector<bool> closeEnabled;
};

struct SizeCase {
    std::size_t size;
    int chunks;
};

class UploadSizes : public Upload, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UploadSizes, ReceivedChunksReassembleToThePackage) {
    startBank();
    fs::path path = makePackage(GetParam().size);
    ASSERT_EQ(initialise(path), 0);
    // The chunk count is the size divided by 32768, rounded up: 32769 bytes give 2 chunks and 5 ×
    // 32768 + 17 bytes give 6.
    EXPECT_EQ(total, GetParam().chunks);
    EXPECT_EQ(chunkLoop(), 1);
    EXPECT_EQ(session.completeUpload(), 0);

    auto init = bank->records("init");
    ASSERT_EQ(init.size(), 1u);
    // The init request carries the size, the package's file name, both flags and the token.
    EXPECT_EQ(init[0]["body"], "Event.upload.init=y&fileSize=" + std::to_string(GetParam().size) +
                                   "&fileName=vlm1A.tmp&compressed=true&tar=true&token=TOKEN-1");
    std::string sessionId = init[0]["session"];
    EXPECT_EQ(session.sessionId(), sessionId);
    EXPECT_EQ(qtest::readBytes(bank->uploadFile(sessionId)), package);

    auto chunks = bank->records("chunk");
    ASSERT_EQ(static_cast<int>(chunks.size()), GetParam().chunks);
    for (int n = 0; n < GetParam().chunks; ++n) {
        Record& chunk = chunks[static_cast<std::size_t>(n)];
        EXPECT_EQ(chunk["sequence"], std::to_string(n));
        EXPECT_EQ(chunk["parts"], "sendfile,filename,submit,token,Event.upload.uploadchunk");
        // Each chunk is named after the package path, followed by a dot and the chunk's index.
        EXPECT_EQ(chunk["filename"], path.string() + "." + std::to_string(n));
        EXPECT_EQ(chunk["submit"], "send");
        EXPECT_EQ(chunk["token"], "TOKEN-1");
        EXPECT_EQ(chunk["uploadchunk"], "y");
        EXPECT_EQ(chunk["expect"], "");
        EXPECT_EQ(chunk["agent"], "Velmar Multiple Upload");
        // Only the last chunk is short; for 32769 bytes, chunk 1 holds a single byte.
        std::size_t expected = std::min<std::size_t>(32768, GetParam().size - static_cast<std::size_t>(n) * 32768);
        EXPECT_EQ(chunk["size"], std::to_string(expected));
        // The authentication's cookie travels with every request of the handle.
        EXPECT_EQ(chunk["cookie"].rfind("BANKSESSION=", 0), 0u);
    }
    // One connection for all the chunks.
    EXPECT_EQ(chunks.front()["conn"], chunks.back()["conn"]);
    auto complete = bank->records("complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["body"], "Event.upload.complete=y&token=TOKEN-1");

    // Progress between chunks; Close only while the next chunk is not the last.
    ASSERT_EQ(static_cast<int>(progress.size()), GetParam().chunks - 1);
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i], (std::vector<int>{1, static_cast<int>(i) + 1, GetParam().chunks}));
        EXPECT_EQ(closeEnabled[i], static_cast<int>(i) + 1 < GetParam().chunks - 1);
    }
    // Every work file and chunk file is gone.
    EXPECT_TRUE(env.workFiles().empty());
    EXPECT_FALSE(fs::exists(path.string() + ".0"));
    std::string log = env.log();
    EXPECT_NE(log.find(" TRANSFERING CHUNK 0 / " + std::to_string(GetParam().chunks)), std::string::npos);
    EXPECT_NE(log.find(" #RESULT=OK"), std::string::npos);
    EXPECT_NE(log.find(" UPLOAD COMPLETE"), std::string::npos);
}

// A size that fits exactly, one byte more, and several chunks plus a remainder.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadSizes,
                         ::testing::Values(SizeCase{32768, 1}, SizeCase{32769, 2}, SizeCase{5 * 32768 + 17, 6}));

TEST_F(Upload, StartsWhereTheServiceSays) {
    // The server says chunks 0 to 2 are already there. The 5 × 32768 − 100 byte package has 5
    // chunks, so only 3 and 4 are sent, and the first 98304 = 3 × 32768 stored bytes stay zero.
    startBank({"next_sequence_number=3"});
    fs::path path = makePackage(5 * 32768 - 100);
    ASSERT_EQ(initialise(path), 0);
    EXPECT_EQ(session.nextSequenceNumber(), 3);
    EXPECT_EQ(chunkLoop(), 1);
    EXPECT_EQ(sentSequences(), (std::vector<int>{3, 4}));
    auto stored = qtest::readBytes(bank->uploadFile(session.sessionId()));
    ASSERT_EQ(stored.size(), package.size());
    EXPECT_TRUE(std::equal(package.begin() + 98304, package.end(), stored.begin() + 98304));
    EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + 98304, [](unsigned char b) { return b == 0; }));
}

TEST_F(Upload, NextSequenceNumberAtTheEndSendsNothingBeyondItFails) {
    // With exactly two chunks and a next number of 2, nothing is left to send, yet the loop still
    // reports success.
    startBank({"next_sequence_number=2"});
    fs::path path = makePackage(2 * 32768);
    ASSERT_EQ(initialise(path), 0);
    EXPECT_EQ(chunkLoop(), 1);
    EXPECT_EQ(session.completeUpload(), 0);
    EXPECT_TRUE(bank->records("chunk").empty());

    // A number past the end, and the one that a line without digits gives, refuse the upload.
    for (const char* answer : {"next_sequence_number=3", "next_sequence_number=x"}) {
        // answer + 21 skips the 21 characters of "next_sequence_number=", so the server is told 3
        // or x. abortUpload ends each refused session before the next try.
        ASSERT_TRUE(bank->configure(std::string("next_sequence_number=") + (answer + 21)));
        EXPECT_EQ(initialise(path), -4) << answer;
        session.abortUpload();
    }
    EXPECT_TRUE(bank->records("chunk").empty());
}

struct AuthenticationCase {
    const char* answer;
    int result;
};

class UploadAuthentication : public Upload, public ::testing::WithParamInterface<AuthenticationCase> {};

TEST_P(UploadAuthentication, AnswerDecides) {
    // "OK:0" gives 0. "NOK:7" gives −27 and "NOK:0" gives −20, so the refusal code is subtracted
    // from −20. In "nok:3" followed by "OK:0", the later OK wins. An answer with no recognised
    // line gives −80, and "RESULT=OK" is also accepted.
    startBank({std::string("auth_answer=") + GetParam().answer});
    EXPECT_EQ(session.authenticate(bank->url("/auth").c_str(), nullptr, "TOK"), GetParam().result);
    EXPECT_EQ(session.isAuthenticated(), GetParam().result == 0);
    auto auth = bank->records("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["body"], "token=TOK");
    // Accepted once, never asked again.
    session.authenticate(bank->url("/auth").c_str(), nullptr, "TOK");
    EXPECT_EQ(bank->records("auth").size(), GetParam().result == 0 ? 1u : 2u);
    EXPECT_TRUE(env.workFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadAuthentication,
                         ::testing::Values(AuthenticationCase{"OK:0", 0}, AuthenticationCase{"NOK:7", -27},
                                           AuthenticationCase{"nok:3\\nOK:0", 0}, AuthenticationCase{"", -80},
                                           AuthenticationCase{"Welcome", -80}, AuthenticationCase{"RESULT=OK", 0},
                                           AuthenticationCase{"NOK:0", -20}));

TEST_F(Upload, AServerOutsideTheExportedCaGetsNoToken) {
    qtest::BankServer stranger(qtest::strangerAuthority(), env.root / "stranger");
    // TLS verification fails (curl code 60), which gives −80, and no request reaches the server.
    EXPECT_EQ(session.authenticate(stranger.url("/auth").c_str(), nullptr, "TOK"), -80);
    EXPECT_TRUE(stranger.records("auth").empty());
    EXPECT_NE(env.log().find("cURL returned error code 60"), std::string::npos);
}

struct InitialisationCase {
    const char* label;
    const char* answer;
    int result;
};

class UploadInitialisation : public Upload, public ::testing::WithParamInterface<InitialisationCase> {};

TEST_P(UploadInitialisation, AnswerDecides) {
    startBank({std::string("init_answer=") + GetParam().answer});
    EXPECT_EQ(initialise(makePackage(1000)), GetParam().result);
    EXPECT_TRUE(env.workFiles().empty());
}

// Success needs both a session id and RESULT=OK, with the id before the result line. A missing
// result line gives −1, and a refusal or a missing id gives −4.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadInitialisation,
    ::testing::Values(InitialisationCase{"Accepted", "upload_session_id=S9\\nnext_sequence_number=0\\nRESULT=OK", 0},
                      InitialisationCase{"SessionIdAfterSuccessIsNotRead",
                                         "RESULT=OK\\nupload_session_id=S9\\nnext_sequence_number=0", -4},
                      InitialisationCase{"NoResultLine", "upload_session_id=S9\\nnext_sequence_number=0", -1},
                      InitialisationCase{"Refused", "RESULT=NOK\\nupload_session_id=S9", -4},
                      InitialisationCase{"NoSessionId", "next_sequence_number=0\\nRESULT=OK", -4},
                      InitialisationCase{"Empty", "\\n", -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Upload, APackageThatCannotBeMeasuredSendsNothing) {
    startBank();
    // A missing package gives −3 before any request is sent.
    EXPECT_EQ(initialise(env.temp / "missing.tmp"), -3);
    EXPECT_TRUE(bank->records("init").empty());
    EXPECT_NE(env.log().find("cannot be measured"), std::string::npos);
}

struct RetryCase {
    const char* label;
    const char* faults;
    int chunks;
    int loopResult;
    std::vector<int> sequences;
    bool maximumLogged;
    // A connection closed after an earlier answer on it is retried by libcurl itself; a new
    // connection for every request shows the loop's own retries only.
    const char* extra = "close_connections=0";
};

class UploadRetries : public Upload, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(UploadRetries, FailingChunksAreSentAgainWithinTheLimits) {
    startBank({std::string("faults=") + GetParam().faults, GetParam().extra});
    ASSERT_EQ(initialise(makePackage(static_cast<std::size_t>(GetParam().chunks) * 32768)), 0);
    EXPECT_EQ(chunkLoop(), GetParam().loopResult);
    EXPECT_EQ(sentSequences(), GetParam().sequences);
    EXPECT_EQ(env.log().find("Maximum Allowed error.") != std::string::npos, GetParam().maximumLogged);
    if (GetParam().loopResult == 1) {
        EXPECT_EQ(qtest::readBytes(bank->uploadFile(session.sessionId())), package);
    }
    EXPECT_TRUE(env.workFiles().empty());
}

// The first failing chunk gets three sends and a later one gets five, after which the loop returns
// −3 and logs the maximum. A chunk that succeeds on its last allowed send lets the upload go on,
// and a closed connection or an exception answer also counts as a failed send.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRetries,
    ::testing::Values(
        RetryCase{"FirstFailingChunkThreeTimes", "chunk:nok:1:inf", 3, -3, {0, 1, 1, 1}, true},
        RetryCase{"LaterFailingChunkFiveTimes", "chunk:nok:0:1,chunk:nok:2:inf", 4, -3, {0, 0, 1, 2, 2, 2, 2, 2}, true},
        RetryCase{"ClosedConnectionIsAFailure", "chunk:close:1:inf", 2, -3, {0, 1, 1, 1}, true, "close_connections=1"},
        RetryCase{"RecoveredOnTheLastAllowedTry", "chunk:nok:0:2", 3, 1, {0, 0, 0, 1, 2}, false},
        // After a recovery on the last allowed try, a later failing chunk still gets its five sends.
        RetryCase{"LaterChunkAfterARecoveryRecovers",
                  "chunk:nok:0:2,chunk:nok:2:4",
                  4,
                  1,
                  {0, 0, 0, 1, 2, 2, 2, 2, 2, 3},
                  false},
        RetryCase{"LaterChunkAfterARecoveryFailsAfterFive",
                  "chunk:nok:0:2,chunk:nok:2:inf",
                  4,
                  -3,
                  {0, 0, 0, 1, 2, 2, 2, 2, 2},
                  true},
        RetryCase{"ExceptionAnswerRetried", "chunk:exception:0:1", 2, 1, {0, 0, 1}, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Upload, ASlowAnswerIsStillDelivered) {
    // An answer delayed by 1300 ms is still accepted, so chunk 0 is sent only once.
    startBank({"faults=chunk:slow:0:1", "delay_ms=1300"});
    ASSERT_EQ(initialise(makePackage(40000)), 0);
    EXPECT_EQ(chunkLoop(), 1);
    EXPECT_EQ(sentSequences(), (std::vector<int>{0, 1}));
}

TEST_F(Upload, RefusingAnswerShowsTheExceptionAfterTheResultLine) {
    // The completion is refused. Only one journal entry appears, holding the first exception text
    // after the result line, with "0x0" in its fourth field.
    startBank({"complete_answer=RESULT=NOK\\nEXCEPTION=Quota exceeded\\nEXCEPTION=Second"});
    ASSERT_EQ(initialise(makePackage(10)), 0);
    ASSERT_EQ(chunkLoop(), 1);
    EXPECT_EQ(session.completeUpload(), -1);
    auto entries = env.journalEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_GE(entries[0].size(), 4u);
    EXPECT_EQ(entries[0][1], "Exception");
    EXPECT_EQ(entries[0][2], "Quota exceeded");
    EXPECT_EQ(entries[0][3], "0x0");
}

struct CompletionCase {
    const char* label;
    std::string setting;
    int result;
};

class UploadCompletion : public Upload, public ::testing::WithParamInterface<CompletionCase> {};

// Only an upper-case NOK refuses the completion. A closed connection, an empty answer or a
// lower-case nok all count as success.
TEST_P(UploadCompletion, OnlyARefusalFails) {
    startBank({GetParam().setting});
    ASSERT_EQ(initialise(makePackage(10)), 0);
    ASSERT_EQ(chunkLoop(), 1);
    EXPECT_EQ(session.completeUpload(), GetParam().result);
    EXPECT_TRUE(env.workFiles().empty());
    // The handles are gone: a completion now fails at once.
    EXPECT_EQ(session.completeUpload(), -1);
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadCompletion,
                         ::testing::Values(CompletionCase{"NoAnswerAtAll", "faults=complete:close", 0},
                                           CompletionCase{"EmptyAnswer", "complete_answer=", 0},
                                           CompletionCase{"LowerCaseNok", "complete_answer=RESULT=nok", 0},
                                           CompletionCase{"Refused", "complete_answer=RESULT=NOK", -1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Upload, AbortTellsTheServiceAndEndsTheSession) {
    startBank();
    ASSERT_EQ(initialise(makePackage(10)), 0);
    // The abort event is sent, and the call itself returns −1. The second initialisation sends a
    // new init request and no new auth request.
    EXPECT_EQ(session.abortUpload(), -1);
    auto abort = bank->records("abort");
    ASSERT_EQ(abort.size(), 1u);
    EXPECT_EQ(abort[0]["body"], "Event.upload.abort=y&token=TOKEN-1");
    // Still authenticated: a second upload initialises on a new handle without authenticating.
    ASSERT_EQ(initialise(makePackage(10)), 0);
    EXPECT_EQ(bank->records("auth").size(), 1u);
    EXPECT_EQ(bank->records("init").size(), 2u);
}

TEST_F(Upload, ProxySettingsStayOnTheHandle) {
    // With close_connections=1 every request opens a new tunnel, so the CONNECT count equals the
    // request count: one auth, one init, two chunks for 40000 bytes and one completion, five in
    // all.
    startBank({"close_connections=1"});
    qtest::Tinyproxy proxy(env.root / "proxy");
    std::string proxyAddress = proxy.address();
    ASSERT_EQ(session.authenticate(bank->url("/auth").c_str(), proxyAddress.c_str(), "TOKEN-1"), 0);
    // No proxy of its own: the initialisation and the chunks still go through the proxy.
    ASSERT_EQ(initialise(makePackage(40000)), 0);
    ASSERT_EQ(chunkLoop(), 1);
    ASSERT_EQ(session.completeUpload(), 0);
    std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(bank->port()) + " HTTP/1.0";
    EXPECT_EQ(qtest::countOccurrences(proxy.log(), tunnel), static_cast<int>(bank->records().size()));
    EXPECT_EQ(bank->records().size(), 5u);
    EXPECT_NE(env.log().find("Authentification with <" + bank->url("/auth") + "> through proxy <" + proxyAddress + ">"),
              std::string::npos);
}

struct ParseCase {
    const char* label;
    bulkup::AnswerKind kind;
    const char* body;
    int result;
    const char* boxText;  // nullptr: no message box
};

class ParseAnswer : public ::testing::TestWithParam<ParseCase> {
protected:
    qtest::ScratchEnvironment env;
    bulkup::UploadSession session;
};

TEST_P(ParseAnswer, Lines) {
    // The body is an anonymous temporary file, rewound so that parseAnswer reads it from the
    // start.
    FILE* body = std::tmpfile();
    std::fputs(GetParam().body, body);
    std::rewind(body);
    // The cases show the results: 1 for success, 0 for a refusal and −1 for no result line.
    EXPECT_EQ(session.parseAnswer(body, GetParam().kind, 0), GetParam().result);
    std::fclose(body);
    auto entries = env.journalEntries();
    if (GetParam().boxText) {
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0][1], "Exception");
        EXPECT_EQ(entries[0][2], GetParam().boxText);
    } else {
        EXPECT_TRUE(entries.empty());
    }
}

using Kind = bulkup::AnswerKind;
// An exception is shown only when it comes after the result line, with trailing spaces trimmed,
// and a line without '=' is shown whole. Reading stops at a success, so a later exception is
// ignored, and blank or space-only lines are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAnswer,
    ::testing::Values(ParseCase{"ExceptionAfterResult", Kind::Chunk, "RESULT=NOK\r\nEXCEPTION=Quota exceeded  \r\n", 0,
                                "Quota exceeded"},
                      ParseCase{"ExceptionBeforeResultShowsNothing", Kind::Chunk, "EXCEPTION=Early\nRESULT=NOK\n", 0,
                                nullptr},
                      ParseCase{"ExceptionWithoutEqualsShowsTheLine", Kind::Completion,
                                "RESULT=NOK\nexception happened\n", 0, "exception happened"},
                      ParseCase{"LowerCaseNokIsSuccess", Kind::Chunk, "result=nok\n", 1, nullptr},
                      ParseCase{"ReadingStopsAtSuccess", Kind::Completion, "RESULT=OK\nEXCEPTION=late\n", 1, nullptr},
                      ParseCase{"BlankLinesSkipped", Kind::Chunk, "\n\n   \nRESULT=OK\n", 1, nullptr},
                      ParseCase{"NoResult", Kind::Completion, "hello\n", -1, nullptr},
                      ParseCase{"AuthenticationRefused", Kind::Authentication, "Welcome\nNOK:12\n", 0, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ParseAnswerNumbers, NextSequenceNumberAndRefusalStayInRange) {
    qtest::ScratchEnvironment env;
    bulkup::UploadSession session;
    // A missing '=', a leading space or an overflowing value each give INT_MAX. "7x" gives 7 from
    // its leading digits.
    struct {
        const char* body;
        int next;
    } cases[] = {{"next_sequence_number=12\nRESULT=OK\n", 12},
                 {"next_sequence_number\nRESULT=OK\n", INT_MAX},
                 {"next_sequence_number= 4\nRESULT=OK\n", INT_MAX},
                 {"NEXT_SEQUENCE_NUMBER=99999999999999999999\nRESULT=OK\n", INT_MAX},
                 {"next_sequence_number=7x\nRESULT=OK\n", 7}};
    // Uses parseAnswer's default third argument.
    auto parse = [&session](const std::string& text, Kind kind) {
        FILE* body = std::tmpfile();
        std::fputs(text.c_str(), body);
        std::rewind(body);
        int result = session.parseAnswer(body, kind);
        std::fclose(body);
        return result;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.body, Kind::ResumedInitialisation), 1);
        EXPECT_EQ(session.nextSequenceNumber(), c.next) << c.body;
    }
    // A refusal code far too long for an int is clamped to INT_MAX, and the answer still counts as
    // a refusal.
    std::string longRefusal = "NOK:99999999999999999999" + std::string(5000, '7') + "   \n";
    EXPECT_EQ(parse(longRefusal, Kind::Authentication), 0);
    EXPECT_EQ(session.refusalCode(), INT_MAX);
    // A 100000-character result line that ends in NOK is still read as a refusal.
    std::string longResult = "RESULT=" + std::string(100000, 'x') + "NOK\n";
    EXPECT_EQ(parse(longResult, Kind::Chunk), 0);
}

}  // namespace
