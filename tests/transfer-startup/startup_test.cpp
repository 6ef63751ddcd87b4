// The shared start-up pieces of the transfer programs: token, environment, language module,
// proxy look-up, CA file, host check and parameter signature, each with the lines it logs.
#include "transfer-common/startup/startup.h"

#include "platform/certstore/cert_store.h"
#include "platform/registry/registry.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/parameter_file.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/session/ca_certificates.h"
#include "transfer-common/session/http_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace transfer::startup;
using platform::registry::Hive;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Collects the names of the entries directly inside folder whose file name begins with "vlm".
// Because rfind starts at position 0, it can only match at the very start, so a name such as
// "avlm.pem" is not collected. The CA tests use this to show that a failed export left no such
// file in the temporary folder.
std::vector<std::string> vlmFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("vlm", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

// Returns a loopback TCP port that was free a moment ago. The zeroed address asks bind for port 0,
// so the system picks a free port, and getsockname reads back which one. The socket is closed
// before returning, so no socket of this test listens there, and a fetch from that port fails.
int closedLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One leading and one trailing double quote are stripped independently of each other, so an
// unbalanced quote on either side is dropped too. Inner quotes survive, so ""abc"" gives "abc"
// with its quotes. A lone quote gives an empty token, and blanks inside the quotes are kept.
TEST(StartupToken, OneEnclosingPairOfQuotesIsRemoved) {
    const struct {
        const char* commandLine;
        const char* token;
    } cases[] = {
        {"\"abc\"", "abc"},         {"abc", "abc"},         {"\"abc", "abc"}, {"abc\"", "abc"},
        {"\"\"abc\"\"", "\"abc\""}, {"\"a b c\"", "a b c"}, {"\"", ""},       {"", ""},
    };
    // The command line is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(tokenFromCommandLine(c.commandLine), c.token) << c.commandLine;
}

// The match ignores case: prod gives 0 and beta gives 1. Any other present value, including the
// empty string and "production", gives 2. A missing value gives 0, the same as prod.
TEST(StartupEnvironment, SystemValueSelectsTheEnvironment) {
    const struct {
        std::optional<std::string> value;
        int environment;
    } cases[] = {
        {"prod", 0}, {"PROD", 0}, {"Beta", 1}, {"beta", 1}, {"test", 2}, {"", 2}, {"production", 2}, {std::nullopt, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(environmentFromSystemValue(c.value), c.environment) << c.value.value_or("<missing>");
}

// With no System value in the machine hive, readEnvironment reports number 0 and the text "prod".
// After "Beta" is written, the text keeps its case, while the number follows the case-insensitive
// mapping and becomes 1.
TEST(StartupEnvironment, ReadFromTheMachineHive) {
    qtest::ScratchEnvironment scratch;
    Environment missing = readEnvironment();
    EXPECT_EQ(missing.number, 0);
    EXPECT_EQ(missing.systemValue, "prod");
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, "Software\\Orvalis", "System", "Beta"));
    Environment beta = readEnvironment();
    EXPECT_EQ(beta.number, 1);
    EXPECT_EQ(beta.systemValue, "Beta");
}

TEST(StartupHostCheck, HostTakenFromTheNinthCharacterToSlashOrColon) {
    qtest::ScratchEnvironment scratch;
    const std::vector<std::string> hosts = {"bank.example", "localhost", "127.0.0.1"};
    const struct {
        const char* url;
        bool allowed;
        const char* logged;  // the plain line of a refusal
    } cases[] = {
        {"https://bank.example/auth", true, nullptr},
        {"https://BANK.Example/auth", true, nullptr},
        {"https://localhost:8443/upload", true, nullptr},
        {"https://127.0.0.1:1/x", true, nullptr},
        {"http://localhost/upload", false, "hostname in url <http://localhost/upload> not allowed in  environment <1>"},
        {"https://bank.example.evil/x", false, "not allowed in  environment <1>"},
        {"https://bank.exampl/x", false, "not allowed in  environment <1>"},
        {"https://ban:k.example/x", false, "not allowed in  environment <1>"},
        {"https://bank.example", false, "invalid url format"},
        {"https:///bank.example/", false, "invalid url format"},
        {"https://a", false, "invalid url param "},
        {"", false, "invalid url param "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The log is deleted before each row, so the check sees only that row's lines. An accepted
        // URL must leave the log empty.
        fs::remove(scratch.logFile);
        EXPECT_EQ(urlHostAllowed(c.url, 1, hosts), c.allowed);
        if (c.logged) EXPECT_THAT(scratch.log(), HasSubstr(std::string(c.logged)));
        else EXPECT_EQ(scratch.log(), "");
    }
}

// Only the first 128 characters of a refused URL are logged: here the 26-character prefix and 102
// of the x's. The double blank before "environment" is part of the logged text.
TEST(StartupHostCheck, LongUrlIsLoggedWithItsFirst128Characters) {
    qtest::ScratchEnvironment scratch;
    std::string url = "https://elsewhere.example/" + std::string(200, 'x');
    EXPECT_FALSE(urlHostAllowed(url, 0, {"bank.example"}));
    EXPECT_THAT(scratch.log(), HasSubstr("<" + url.substr(0, 128) + "> not allowed in  environment <0>"));
}

TEST(StartupHostCheck, DevelopmentTableLetsTheTestEnvironmentReachLoopback) {
    qtest::ScratchEnvironment scratch;
    EXPECT_TRUE(urlHostAllowed("https://localhost:4443/auth", kOtherEnvironment));
    EXPECT_TRUE(urlHostAllowed("https://127.0.0.1:4443/auth", kOtherEnvironment));
    EXPECT_FALSE(urlHostAllowed("https://localhost:4443/auth", kProduction));
    EXPECT_FALSE(urlHostAllowed("https://127.0.0.1/auth", kCertification));
    EXPECT_EQ(allowedHosts(kProduction).size(), 1u);
    EXPECT_EQ(allowedHosts(kCertification).size(), 1u);
    EXPECT_EQ(allowedHosts(kOtherEnvironment).size(), 3u);
}

// The loopback URLs are admitted only by the other environment's built-in table. foreignAuth's
// host is not a loopback name.
class ServiceUrlCheck : public ::testing::Test {
protected:
    qtest::ScratchEnvironment scratch;
    const transfer::ParameterFile& parameters = transfer::uploadParameterFile();
    const std::string foreignAuth = "https://elsewhere.example/auth";
    const std::string localAuth = "https://localhost:4443/auth";
    const std::string localUpload = "https://localhost:4443/upload";

    void SetUp() override {
        fs::create_directories(fs::path(parameters.path).parent_path());
        // Starting from Idle means that any Closed state read later was written by the call under
        // test.
        transfer::writeState(parameters, transfer::TransferState::Idle);
    }
    void TearDown() override { fs::remove(parameters.path); }
};

// The parameter file's path is fixed once per process; each case rewrites the entries it needs.
TEST_F(ServiceUrlCheck, HostsAndSignatureDecideAndRefusalsWriteClosed) {
    // In environment 2, a refused host is only logged; the URLs are accepted and the state stays
    // Idle. In environments 0 and 1, the loopback URLs are refused and Closed is written. A
    // signature that does not cover both URLs is rejected in any environment.
    const struct {
        const char* name;
        std::string auth, upload;
        bool sign;  // a good signature over the URLs, else a stale one
        int environment;
        bool accepted;
        transfer::TransferState state;
        const char* logged;
    } cases[] = {
        {"loopback in the test environment", localAuth, localUpload, true, 2, true, transfer::TransferState::Idle,
         nullptr},
        {"foreign host in the test environment is only logged", foreignAuth, localUpload, true, 2, true,
         transfer::TransferState::Idle, "not allowed in  environment <2>"},
        {"foreign host in production", localAuth, localUpload, true, 0, false, transfer::TransferState::Closed,
         "hostname in url <https://localhost:4443/auth> not allowed in  environment <0>"},
        {"foreign host in certification", localAuth, localUpload, true, 1, false, transfer::TransferState::Closed,
         "not allowed in  environment <1>"},
        {"tampered URL", localAuth, localUpload, false, 2, false, transfer::TransferState::Closed,
         "Tampered with the \"UrlAuthentication\" or \"UrlAuthorization\" entries in INI-file! Rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(scratch.logFile);
        // The previous row may have written Closed, so each row starts again from Idle.
        transfer::writeState(parameters, transfer::TransferState::Idle);
        if (c.sign) transfer::writeSignature(parameters, c.auth, c.upload);
        else transfer::writeSignature(parameters, c.auth, "https://localhost:4443/elsewhere");
        EXPECT_EQ(checkServiceUrls(parameters, c.auth, c.upload, c.environment), c.accepted);
        EXPECT_EQ(transfer::readState(parameters), c.state);
        if (c.logged) EXPECT_THAT(scratch.log(), HasSubstr(c.logged));
        else EXPECT_THAT(scratch.log(), Not(HasSubstr("not allowed")));
    }
}

TEST_F(ServiceUrlCheck, MissingSignatureIsRejected) {
    // Writing a null value clears the Signature entry. A missing signature is treated like a
    // mismatch: the URLs are rejected and Closed is written.
    transfer::writeParameter(parameters, "Signature", nullptr);
    EXPECT_FALSE(checkServiceUrls(parameters, localAuth, localUpload, 2));
    EXPECT_EQ(transfer::readState(parameters), transfer::TransferState::Closed);
    EXPECT_THAT(scratch.log(), HasSubstr("Rejected"));
}

// After the test root is added to the current user's ROOT store, exportFor writes it as PEM into
// the scratch temp folder, and publish hands that path to the session. The file belongs to the
// object: it survives a move, and the object that receives it reports the same path. When that
// object is destroyed at the end of the block, the file is deleted and the session's CA path is
// cleared.
TEST(StartupCaFile, ExportedPublishedAndDeletedWithTheObject) {
    qtest::ScratchEnvironment scratch;
    ASSERT_TRUE(platform::certstore::addCertificate(platform::certstore::Location::CurrentUser, "ROOT",
                                                    qtest::velmarAuthority().der));
    std::string path;
    {
        CaFile file = CaFile::exportFor(kOtherEnvironment);
        ASSERT_TRUE(file.present());
        path = file.path();
        EXPECT_EQ(fs::path(path).parent_path(), scratch.temp);
        EXPECT_THAT(qtest::readText(path), HasSubstr("-----BEGIN CERTIFICATE-----"));
        EXPECT_THAT(scratch.log(), HasSubstr("Certificat trouvé: copié dans le fichier: " + path));
        file.publish();
        EXPECT_EQ(transfer::session::caFile(), path);
        EXPECT_THAT(scratch.log(), HasSubstr("Publie le certificat vers CUrl: " + path));
        EXPECT_THAT(scratch.log(), HasSubstr("Certificat publié"));
        CaFile moved = std::move(file);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(transfer::session::caFile(), "");
}

// With no matching root in the store, no file is written, code() reports kCaNotFound, and the log
// carries the failure code.
TEST(StartupCaFile, MissingRootsLeaveNoFileAndLogTheCode) {
    qtest::ScratchEnvironment scratch;
    CaFile file = CaFile::exportFor(kProduction);
    EXPECT_FALSE(file.present());
    EXPECT_EQ(file.code(), transfer::session::kCaNotFound);
    EXPECT_THAT(vlmFiles(scratch.temp), IsEmpty());
    EXPECT_THAT(scratch.log(), HasSubstr("La recherche du certificat a échoué: code -4"));
}

TEST(StartupProxy, DirectProxyAndFailedLookUpAreLogged) {
    qtest::ScratchEnvironment scratch;
    const std::string url = "https://bank.example/auth";

    // With no proxy settings, the look-up returns an engaged optional holding an empty string,
    // meaning a direct connection. The texts argument picks the labels used in the log lines.
    auto direct = lookUpProxy(url, transfer::proxy::kUploadAgent, kUploadAuthenticationProxyTexts);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, "");
    EXPECT_THAT(scratch.log(), HasSubstr("Authentication URL: " + url));
    EXPECT_THAT(scratch.log(), HasSubstr("No proxy for authentication"));

    ASSERT_TRUE(platform::registry::setDword(Hive::CurrentUser, kInternetSettings, "ProxyEnable", 1));
    ASSERT_TRUE(
        platform::registry::setString(Hive::CurrentUser, kInternetSettings, "ProxyServer", "proxy.example:3128"));
    auto fixed = lookUpProxy(url, transfer::proxy::kDownloadAgent, kDownloadServiceProxyTexts);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(*fixed, "proxy.example:3128");
    EXPECT_THAT(scratch.log(), HasSubstr("Download URL: " + url));
    EXPECT_THAT(scratch.log(), HasSubstr("Download through proxy: proxy.example:3128"));

    // A proxy script that cannot be fetched fails the look-up.
    ASSERT_TRUE(platform::registry::setString(Hive::CurrentUser, kInternetSettings, "AutoConfigURL",
                                              "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/p.pac"));
    // The log is cleared so that the absence of "Upload URL" refers only to the failing call.
    fs::remove(scratch.logFile);
    auto failed = lookUpProxy(url, transfer::proxy::kUploadAgent, kUploadServiceProxyTexts);
    // A failed look-up returns an empty optional, which is distinct from the empty string of a
    // direct connection, and no URL line is logged.
    EXPECT_FALSE(failed);
    EXPECT_THAT(scratch.log(), HasSubstr("  Error while fetching proxy Url for upload\r\n"));
    EXPECT_THAT(scratch.log(), HasSubstr("from WinHttpGetProxyForUrl"));
    EXPECT_THAT(scratch.log(), Not(HasSubstr("Upload URL")));
}

// Catalogs are looked up in the folder named by QORDA_LANG_DIR as <program><language>.lang, with
// key=text lines. An empty or unknown language falls back to the EN file. A program without any
// file gives an unloaded module and logs the miss. The variable is unset at the end so later tests
// do not see it.
TEST(StartupLanguage, LoadsTheNamedCatalogAndLogsIt) {
    qtest::ScratchEnvironment scratch;
    fs::path folder = scratch.root / "lang";
    fs::create_directories(folder);
    qtest::writeText(folder / "TestprogEN.lang", "10000=English caption\n");
    qtest::writeText(folder / "TestprogFR.lang", "10000=Titre\n");
    ::setenv("QORDA_LANG_DIR", folder.c_str(), 1);

    EXPECT_EQ(loadLanguageModule("Testprog", "FR").text(10000), "Titre");
    EXPECT_THAT(scratch.log(), HasSubstr("Langue: FR"));
    EXPECT_THAT(scratch.log(), HasSubstr("fichier langue: TestprogFR.lang"));
    EXPECT_EQ(loadLanguageModule("Testprog", "").text(10000), "English caption");
    EXPECT_EQ(loadLanguageModule("Testprog", "DE").text(10000), "English caption");
    EXPECT_FALSE(loadLanguageModule("Otherprog", "EN").loaded());
    EXPECT_THAT(scratch.log(), HasSubstr("Multilanguage file NOT found !"));
    ::unsetenv("QORDA_LANG_DIR");
}

}  // namespace
