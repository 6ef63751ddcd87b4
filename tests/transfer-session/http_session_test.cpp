/*
 * Tests the HTTP handles that the session layer creates, against a local bank test server. Handles
 * made after setCaFile verify the server against the exported CA file and refuse a server from
 * another authority. With no CA file they skip verification and log a warning. Each handle keeps
 * its own cookies in memory, and a registry value selects what the handle traces into the log.
 * Each fixture owns a ScratchEnvironment, so the log, work folder and temp folder are private to
 * one test. TearDown clears the CA file so that no test inherits one.
 */
#include "platform/registry/registry.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/session/http_session.h"

#include <gtest/gtest.h>

namespace {

using namespace transfer::session;

// libcurl write callback that reports every byte as consumed, so the answer body is dropped and
// the transfer still counts as successful.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// One POST on the handle; the answer's body is dropped.
CURLcode post(CURL* handle, const std::string& url, const char* body) {
    // Options stay on the handle between calls, so a second post on the same handle reuses its
    // cookies and its connection.
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // libcurl keeps only the pointer to the body, so the body must stay alive until
    // curl_easy_perform returns; the string literals passed here always do.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    return curl_easy_perform(handle);
}

class HttpSession : public ::testing::Test {
protected:
    // Clears the CA file that a test set, so that the next test starts without one.
    void TearDown() override { setCaFile(nullptr); }
    qtest::ScratchEnvironment env;
};

TEST_F(HttpSession, TrustsTheExportedCaAndKeepsCookiesInMemoryPerHandle) {
    // Adds the authority to the current user's ROOT store and exports a PEM file into the scratch
    // temp folder; an empty path means either step failed.
    std::string caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.temp);
    ASSERT_FALSE(caFile.empty());
    // The server's certificate comes from the same authority that was exported, so verification is
    // expected to pass.
    qtest::BankServer bank(qtest::velmarAuthority(), env.root / "bank");
    // Set before any handle is created, because the handles below are expected to use it.
    setCaFile(caFile.c_str());

    CURL* first = createHttpHandle(Agent::Upload);
    ASSERT_NE(first, nullptr);
    // Two posts on one handle: the second request must carry the cookie that the first answer set.
    EXPECT_EQ(post(first, bank.url("/auth"), "token=t1"), CURLE_OK);
    EXPECT_EQ(post(first, bank.url("/auth"), "token=t2"), CURLE_OK);
    curl_easy_cleanup(first);
    CURL* second = createHttpHandle(Agent::Download);
    EXPECT_EQ(post(second, bank.url("/auth"), "token=t3"), CURLE_OK);
    curl_easy_cleanup(second);

    // Records come back in the order the server wrote them to its request log, filtered to the
    // auth event.
    auto records = bank.records("auth");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["agent"], "Velmar Multiple Upload");
    EXPECT_EQ(records[0]["cookie"], "");
    // The server's session cookie value is the first request's conn field, so this proves the
    // handle returned exactly the cookie it was given.
    EXPECT_EQ(records[1]["cookie"], "BANKSESSION=" + records[0]["conn"]);
    // A new handle starts a new cookie session; nothing was written to disk.
    EXPECT_EQ(records[2]["agent"], "Velmar Multiple Download");
    EXPECT_EQ(records[2]["cookie"], "");
    // No cookie jar file: the work folder is the process's current folder and stays empty.
    EXPECT_TRUE(env.workFiles().empty());
    EXPECT_NE(env.log().find("Authenticating server with CA certificate <" + caFile + ">"), std::string::npos);
}

TEST_F(HttpSession, AServerOutsideTheExportedCaIsRefused) {
    std::string caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.temp);
    qtest::BankServer stranger(qtest::strangerAuthority(), env.root / "bank");
    setCaFile(caFile.c_str());
    CURL* handle = createHttpHandle(Agent::Upload);
    // The TLS handshake fails, so no request ever reaches the server and it records nothing.
    EXPECT_EQ(post(handle, stranger.url("/auth"), "token=t"), CURLE_PEER_FAILED_VERIFICATION);
    curl_easy_cleanup(handle);
    EXPECT_TRUE(stranger.records("auth").empty());
}

TEST_F(HttpSession, WithoutCaFileNothingIsVerified) {
    qtest::BankServer stranger(qtest::strangerAuthority(), env.root / "bank");
    // A null CA file means the handle is expected to skip verification and write the warning line
    // checked below.
    setCaFile(nullptr);
    CURL* handle = createHttpHandle(Agent::Upload);
    EXPECT_EQ(post(handle, stranger.url("/auth"), "token=t"), CURLE_OK);
    curl_easy_cleanup(handle);
    EXPECT_NE(env.log().find(" NO Server Authentication !!!!!! No CA certificate available\r\n"), std::string::npos);
}

// One trace setting: the value written to the registry, the texts that must appear in the log, and
// the texts that must not.
struct TraceCase {
    uint32_t bits;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};

class HttpTrace : public ::testing::TestWithParam<TraceCase> {
protected:
    void TearDown() override { setCaFile(nullptr); }
    qtest::ScratchEnvironment env;
};

TEST_P(HttpTrace, SelectionBitsChooseWhatIsLogged) {
    std::string caFile = qtest::installAndExportCa(qtest::velmarAuthority(), env.temp);
    qtest::BankServer bank(qtest::velmarAuthority(), env.root / "bank");
    setCaFile(caFile.c_str());
    // Written before the handle is created, so that handle is the one expected to pick up the
    // selection bits.
    ASSERT_TRUE(platform::registry::setDword(platform::registry::Hive::LocalMachine, "Software\\Orvalis",
                                             "loglevelCurl", GetParam().bits));
    CURL* handle = createHttpHandle(Agent::Upload);
    EXPECT_EQ(post(handle, bank.url("/auth"), "token=t"), CURLE_OK);
    curl_easy_cleanup(handle);
    std::string log = env.log();
    // Streaming the text into the assertion names the string that was missing or unexpectedly
    // present.
    for (const char* text : GetParam().present) EXPECT_NE(log.find(text), std::string::npos) << text;
    for (const char* text : GetParam().absent) EXPECT_EQ(log.find(text), std::string::npos) << text;
}

// Value 0x1001 expects Info and SSL data lines but no header or plain data lines. Value 0x110
// expects header and data lines, including the posted body "token=t" dumped at offset 0000, and no
// Info or SSL lines. Value 0 expects none of them.
INSTANTIATE_TEST_SUITE_P(Bits, HttpTrace,
                         ::testing::Values(TraceCase{0x1001,
                                                     {"!== Info: ", "!<= Recv SSL data", "!=> Send SSL data"},
                                                     {"Recv header", "Send header", "Recv data", "Send data"}},
                                           TraceCase{
                                               0x110,
                                               {"!<= Recv header", "!=> Send header", "!=> Send data", "!0000:token=t"},
                                               {"== Info:", "SSL data"}},
                                           TraceCase{0, {}, {"== Info:", "header", "data,"}}));

}  // namespace
