// Automatic detection (WPAD by DNS) and script URLs fetched over HTTP.
#include "tests/proxy/proxy_test_support.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/proxy/script_evaluation.h"
#include "transfer-common/proxy/winhttp_proxy.h"

#include <gmock/gmock.h>

namespace {

using namespace transfer::proxy;
using ::testing::Each;
using ::testing::ElementsAreArray;

class DetectionTest : public proxytest::ScratchTest {
protected:
    void TearDown() override {
        // Waits up to two seconds for script evaluations still running, so none can carry over
        // into the next test.
        EXPECT_TRUE(waitForEvaluationsToEnd(std::chrono::seconds(2)));
        ScratchTest::TearDown();
    }

    // Runs discoverProxy for url and checks all four result fields. The entries are compared in
    // order.
    static void expect(const char* url, bool ok, const std::vector<std::string>& entries, bool automatic,
                       const std::optional<std::string>& message) {
        ProxyDiscovery discovery = discoverProxy(url, kServiceProtocol, kUploadAgent);
        EXPECT_EQ(discovery.ok, ok);
        EXPECT_THAT(discovery.list.entries(), ElementsAreArray(entries));
        EXPECT_EQ(discovery.automatic, automatic);
        EXPECT_EQ(discovery.message, message);
    }

    // Serves proxy scripts for the test over HTTP on the loopback address.
    proxytest::ScriptServer server;
};

// This machine has no "wpad" host: detection fails for real with 12180 and the lookup goes on with
// the per-user proxy, or with none.
TEST_F(DetectionTest, DetectionFindingNoScriptFallsBackToThePerUserProxy) {
    // If DNS does find a wpad host, detection would not fail, so the expectations below would not
    // hold.
    if (winhttp::locateWpadScriptByDns()) GTEST_SKIP() << "the resolver knows a wpad host here";
    const std::string message = "Error 0x00002f94 from WinHttpGetProxyForUrl(AutoDetect)";
    setUserAutoDetect(true);
    // Detection that finds nothing still succeeds, with no entries and not automatic, but its
    // error message is reported.
    expect("https://bank.example/auth", true, {}, false, message);

    setUserProxy("p1:80");
    // Detection comes before the script URL, which is not fetched.
    server.serve("/proxy.pac", scriptReturning("\"PROXY a:1\""));
    setUserAutoConfigUrl(server.url("/proxy.pac"));
    // The failed detection falls back to the per-user proxy, not to the script URL. A request
    // count of 0 shows the script was never fetched.
    expect("https://bank.example/auth", true, {"p1:80"}, false, message);
    EXPECT_EQ(server.requestCount(), 0);
}

struct WpadCase {
    const char* name;
    int status;
    std::string script;
    bool ok;
    std::vector<std::string> entries;
    bool automatic;
    std::optional<std::string> message;
};

TEST_F(DetectionTest, DetectedScripts) {
    const WpadCase cases[] = {
        {"two proxies", 200, scriptReturning("\"PROXY a:1; PROXY b:2\""), true, {"a:1", "b:2"}, true, std::nullopt},
        // A script found by detection replaces the per-user proxy, also when it answers DIRECT.
        {"DIRECT", 200, scriptReturning("\"DIRECT\""), true, {}, true, std::nullopt},
        {"no script behind the host",
         404,
         "",
         true,
         {"p1:80"},
         false,
         "Error 0x00002f94 from WinHttpGetProxyForUrl(AutoDetect)"},
        {"failing script",
         200,
         "function FindProxyForURL(u, h) { throw 1; }",
         false,
         {},
         false,
         "Error 0x00002f86 from WinHttpGetProxyForUrl(AutoDetect)"},
    };
    setUserAutoDetect(true);
    setUserProxy("p1:80");
    // Points the locator at the test server instead of DNS, so detection finds /wpad.dat without a
    // real wpad host.
    winhttp::setWpadLocator([this] { return std::optional<std::string>(server.url("/wpad.dat")); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is served again for each case with that case's body and status.
        server.serve("/wpad.dat", c.script, c.status);
        expect("https://bank.example/auth", c.ok, c.entries, c.automatic, c.message);
    }
    // Each fetch of the detected script must have sent the upload agent.
    EXPECT_THAT(server.userAgents(), Each(std::string(kUploadAgent)));
}

struct ScriptUrlCase {
    const char* name;
    const char* path;
    const char* url;
    bool ok;
    std::vector<std::string> entries;
    bool automatic;
    std::optional<std::string> message;
};

TEST_F(DetectionTest, ScriptUrls) {
    // The script builds its first proxy from the host, so bank.example gives bank.example:3128.
    server.serve("/proxy.pac", scriptReturning("\"PROXY \" + host + \":3128; PROXY b:2\""));
    server.serve("/direct.pac", scriptReturning("\"DIRECT\""));
    // The missing closing brace keeps this script from compiling.
    server.serve("/broken.pac", "function FindProxyForURL(u, h) {");
    server.serve("/gone.pac", "", 500);
    const ScriptUrlCase cases[] = {
        {"two proxies",
         "/proxy.pac",
         "https://bank.example/auth",
         true,
         {"bank.example:3128", "b:2"},
         true,
         std::nullopt},
        {"DIRECT", "/direct.pac", "https://bank.example/auth", true, {}, true, std::nullopt},
        // Failures of a script URL are not tolerated.
        {"not found",
         "/missing.pac",
         "https://bank.example/auth",
         false,
         {},
         false,
         "Error 0x00002f87 from WinHttpGetProxyForUrl"},
        {"server error",
         "/gone.pac",
         "https://bank.example/auth",
         false,
         {},
         false,
         "Error 0x00002f87 from WinHttpGetProxyForUrl"},
        {"script that does not compile",
         "/broken.pac",
         "https://bank.example/auth",
         false,
         {},
         false,
         "Error 0x00002f86 from WinHttpGetProxyForUrl"},
        {"service URL that is not http",
         "/proxy.pac",
         "ftp://bank.example/auth",
         false,
         {},
         false,
         "Error 0x00002ee6 from WinHttpGetProxyForUrl"},
        {"service URL without scheme",
         "/proxy.pac",
         "bank.example/auth",
         false,
         {},
         false,
         "Error 0x00002ee5 from WinHttpGetProxyForUrl"},
    };
    // The per-user proxy p1:80 is set, yet no case returns it. A script URL's result, or its
    // failure with an empty list, replaces it.
    setUserProxy("p1:80");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setUserAutoConfigUrl(server.url(c.path));
        expect(c.url, c.ok, c.entries, c.automatic, c.message);
    }
}

TEST_F(DetectionTest, ScriptUrlThatCannotBeReached) {
    // A free loopback port has no listener, so the fetch fails with the same error as a missing
    // script.
    setUserAutoConfigUrl("http://127.0.0.1:" + std::to_string(proxytest::freeLoopbackPort()) + "/proxy.pac");
    expect("https://bank.example/auth", false, {}, false, "Error 0x00002f87 from WinHttpGetProxyForUrl");
}

}  // namespace
