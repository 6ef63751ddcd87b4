// qorda-proxy shows what the lookup of the programs gives on this workstation.
#include "tests/proxy/proxy_test_support.h"
#include "tests/support/run_program.h"
#include "transfer-common/proxy/winhttp_proxy.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

using ::testing::HasSubstr;

// Each test gets the scratch environment of ScratchTest, so the tool reads only the registry
// values a case writes there.
class ProxyToolTest : public proxytest::ScratchTest {
protected:
    // The program path goes first, so callers pass only the URL and an optional agent; each run is
    // stopped after thirty seconds.
    static test_support::ProgramRun run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), std::string(QORDA_BIN_DIR) + "/qorda-proxy");
        return test_support::runProgram(arguments, {.limit = std::chrono::seconds(30)});
    }
    // The tool prints these five fields, in this order and one per line, so each case compares the
    // whole output in one string.
    static std::string report(const char* result, const char* list, const char* used, const char* automatic,
                              const char* message) {
        return std::string("result: ") + result + "\nproxy list: " + list + "\nused proxy: " + used +
               "\nautomatic: " + automatic + "\nmessage: " + message + "\n";
    }
};

TEST_F(ProxyToolTest, ReportsTheLookup) {
    proxytest::ScriptServer server;
    // The server is created before the loop, so it outlives the TearDown and SetUp calls below;
    // only the two script URL cases point at it.
    server.serve("/proxy.pac", scriptReturning("\"PROXY a:1; PROXY b:2\""));

    struct Case {
        const char* name;
        std::function<void()> set;
        int status;
        std::string output;
    };
    // Per-protocol lists give a proxy only when the http entry comes first, and NoProxyDetection
    // set to 1 leaves a configured proxy unused; only the unreachable script changes the exit
    // status to 1.
    const Case cases[] = {
        {"no settings", [] {}, 0, report("true", "", "none", "no", "none")},
        {"per-protocol list, http first", [this] { setUserProxy("http=p1:80;https=p2:443"); }, 0,
         report("true", "p1:80", "p1:80", "no", "none")},
        {"per-protocol list, https first", [this] { setUserProxy("https=p2:443;http=p1:80"); }, 0,
         report("true", "", "none", "no", "none")},
        {"NoProxyDetection",
         [this] {
             setUserProxy("p1:80");
             setSwitchDword("NoProxyDetection", 1);
         },
         0, report("true", "", "none", "no", "none")},
        {"script file answering DIRECT",
         [this] { setUserAutoConfigUrl("file://" + writeScript("direct.pac", scriptReturning("\"DIRECT\""))); }, 0,
         report("true", "", "none", "yes", "none")},
        {"script file with two proxies",
         [this] {
             setUserAutoConfigUrl("file://" + writeScript("list.pac", scriptReturning("\"PROXY a:1; PROXY b:2\"")));
         },
         0, report("true", "a:1, b:2", "a:1", "yes", "none")},
        {"script URL", [&] { setUserAutoConfigUrl(server.url("/proxy.pac")); }, 0,
         report("true", "a:1, b:2", "a:1", "yes", "none")},
        {"script URL not found", [&] { setUserAutoConfigUrl(server.url("/none.pac")); }, 1,
         report("false", "", "none", "no", "Error 0x00002f87 from WinHttpGetProxyForUrl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling TearDown and then SetUp by hand gives each case an empty registry; the fixture's
        // own TearDown still runs once after the loop.
        TearDown();  // a fresh registry for each case
        SetUp();
        c.set();
        auto result = run({"https://bank.example/auth"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.output);
    }
}

TEST_F(ProxyToolTest, DetectionFailureFallsBackToThePerUserProxy) {
    // Where DNS finds a wpad host, detection could succeed and the fallback to the manual proxy
    // would not be reached.
    if (transfer::proxy::winhttp::locateWpadScriptByDns()) GTEST_SKIP() << "the resolver knows a wpad host here";
    // Detection fails and its error becomes the message, yet the status stays 0 and the per-user
    // proxy is reported with automatic "no".
    setUserAutoDetect(true);
    setUserProxy("p1:80");
    auto result = run({"https://bank.example/auth"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              report("true", "p1:80", "p1:80", "no", "Error 0x00002f94 from WinHttpGetProxyForUrl(AutoDetect)"));
}

TEST_F(ProxyToolTest, FetchesScriptsWithTheGivenAgent) {
    proxytest::ScriptServer server;
    server.serve("/proxy.pac", scriptReturning("\"PROXY a:1\""));
    setUserAutoConfigUrl(server.url("/proxy.pac"));
    EXPECT_EQ(run({"https://bank.example/auth"}).status, 0);
    // The first run gives no agent and the server records the Upload agent; the second gives its
    // own agent, which the server sees as given.
    EXPECT_EQ(run({"https://bank.example/auth", "Zelt6 Multiple Download"}).status, 0);
    EXPECT_EQ(server.userAgents(), (std::vector<std::string>{"Zelt6 Multiple Upload", "Zelt6 Multiple Download"}));
}

TEST_F(ProxyToolTest, WrongCommandLine) {
    // No argument and three arguments are both rejected with status 2 and nothing on standard
    // output.
    for (auto arguments : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
        auto result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
