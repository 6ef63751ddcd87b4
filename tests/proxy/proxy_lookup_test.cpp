// GetProxyUrlEx over the browser settings in the registry: fixed proxies, per-protocol lists, the
// machine default, the two switches, and local proxy script files.
#include "tests/proxy/proxy_test_support.h"
#include "transfer-common/proxy/proxy_lookup.h"

#include <gmock/gmock.h>

namespace {

using namespace transfer::proxy;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Table-driven checks of the proxy lookup, run against settings that the fixture's setters write
// into the scratch registry.
class ProxyLookupTest : public proxytest::ScratchTest {
protected:
    // What one lookup produced: success, the proxy entries, whether they came from a script, and
    // the message.
    struct Outcome {
        bool ok = false;
        std::vector<std::string> entries;
        bool automatic = false;
        std::optional<std::string> message;
    };

    // Runs discoverProxy and GetProxyUrlEx on the same settings and fails the test if they
    // disagree on success, the raw list bytes or the message; only discoverProxy tells whether a
    // script produced the list, so that part comes from it alone.
    static Outcome lookUp(const char* url = "https://bank.example/auth", const char* protocol = kServiceProtocol) {
        ProxyDiscovery discovery = discoverProxy(url, protocol, kUploadAgent);
        // GetProxyUrlEx gives the same list and message.
        ProxyList list;
        std::optional<std::string> message;
        EXPECT_EQ(GetProxyUrlEx(url, protocol, kUploadAgent, list, message), discovery.ok);
        EXPECT_EQ(list.bytes, discovery.list.bytes);
        EXPECT_EQ(message, discovery.message);
        return {discovery.ok, discovery.list.entries(), discovery.automatic, discovery.message};
    }

    // Checks every part of an outcome; an empty entries vector means no proxy.
    static void expect(const Outcome& outcome, bool ok, const std::vector<std::string>& entries, bool automatic,
                       const std::optional<std::string>& message) {
        EXPECT_EQ(outcome.ok, ok);
        EXPECT_THAT(outcome.entries, ElementsAreArray(entries));
        EXPECT_EQ(outcome.automatic, automatic);
        EXPECT_EQ(outcome.message, message);
    }
};

// One settings row: the per-user proxy and its ProxyEnable flag, the machine default, an optional
// switch, and the entries and message the lookup must give.
struct SettingsCase {
    const char* name;
    const char* userProxy;
    bool userProxyEnabled;
    const char* machineProxy;
    const char* switchName;  // a switch under "Software\Velmar\Kalp", as a number ...
    uint32_t switchNumber;
    const char* switchText;  // ... or as a text
    std::vector<std::string> entries;
    std::optional<std::string> message;
};

TEST_F(ProxyLookupTest, FixedProxiesFromTheSettings) {
    const std::string unexpected =
        "Unexpected succeeded LoadLibrary(\"winhttp.dll\"), registry entry WinHttpFound being not set.";
    // No row reaches a script, so every lookup succeeds with automatic false; WinHttpFound set to
    // 0 adds a note naming the proxy used, or saying none is assumed.
    const SettingsCase cases[] = {
        {"nothing set", nullptr, true, nullptr, nullptr, 0, nullptr, {}, std::nullopt},
        {"per-user proxy", "p1:8080", true, nullptr, nullptr, 0, nullptr, {"p1:8080"}, std::nullopt},
        {"per-user proxy switched off", "p1:8080", false, nullptr, nullptr, 0, nullptr, {}, std::nullopt},
        {"per-protocol list, http first",
         "http=p1:80;https=p2:443",
         true,
         nullptr,
         nullptr,
         0,
         nullptr,
         {"p1:80"},
         std::nullopt},
        // The first occurrence of "http" is the start of "https": not followed by "=".
        {"per-protocol list, https first",
         "https=p2:443;http=p1:80",
         true,
         nullptr,
         nullptr,
         0,
         nullptr,
         {},
         std::nullopt},
        {"per-protocol list without http", "ftp=f:21", true, nullptr, nullptr, 0, nullptr, {}, std::nullopt},
        {"machine default", nullptr, true, "m:3128", nullptr, 0, nullptr, {"m:3128"}, std::nullopt},
        {"per-user proxy over machine default",
         "p1:8080",
         true,
         "m:3128",
         nullptr,
         0,
         nullptr,
         {"p1:8080"},
         std::nullopt},
        {"NoProxyDetection", "p1:8080", true, nullptr, "NoProxyDetection", 1, nullptr, {}, std::nullopt},
        {"NoProxyDetection as text", "p1:8080", true, nullptr, "NoProxyDetection", 0, "1", {}, std::nullopt},
        // Only the first byte of the value's data counts: 0x100 reads as 0.
        {"NoProxyDetection 0x100",
         "p1:8080",
         true,
         nullptr,
         "NoProxyDetection",
         0x100,
         nullptr,
         {"p1:8080"},
         std::nullopt},
        {"WinHttpFound 0 with a proxy",
         "p1:8080",
         true,
         nullptr,
         "WinHttpFound",
         0,
         nullptr,
         {"p1:8080"},
         unexpected + ". Ignored, p1:8080 used as default proxy"},
        {"WinHttpFound 0 without a proxy",
         nullptr,
         true,
         nullptr,
         "WinHttpFound",
         0,
         nullptr,
         {},
         unexpected + ". Ignored, no proxy setting assumed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tearing the fixture down and setting it up again gives each row a new scratch root, so
        // nothing written for one row is seen by the next.
        TearDown();
        SetUp();
        if (c.userProxy) setUserProxy(c.userProxy, c.userProxyEnabled);
        if (c.machineProxy) setMachineProxy(c.machineProxy);
        // A row with switch text writes a string value and ignores switchNumber.
        if (c.switchName && c.switchText) setSwitchString(c.switchName, c.switchText);
        else if (c.switchName) setSwitchDword(c.switchName, c.switchNumber);
        expect(lookUp(), true, c.entries, false, c.message);
    }
}

TEST_F(ProxyLookupTest, PerProtocolListNeedsAProtocol) {
    // A per-protocol list is searched by protocol name, so without one the lookup fails with a
    // message and an empty list.
    setUserProxy("http=p1:80;https=p2:443");
    expect(lookUp("https://bank.example/auth", nullptr), false, {}, false,
           "A not-null value is required for the protocol parameter of GetProxyUrlEx");
    // A single proxy needs none.
    setUserProxy("p1:80");
    expect(lookUp("https://bank.example/auth", nullptr), true, {"p1:80"}, false, std::nullopt);
}

TEST_F(ProxyLookupTest, NoProxyDetectionMakesNoLookupAtAll) {
    proxytest::ScriptServer server;
    server.serve("/proxy.pac", scriptReturning("\"PROXY a:1\""));
    setUserAutoConfigUrl(server.url("/proxy.pac"));
    setUserProxy("p1:8080");
    setSwitchDword("NoProxyDetection", 1);
    // With NoProxyDetection set the lookup gives no proxy at all: neither the per-user proxy nor
    // the script, which is not even fetched, as the zero request count shows.
    expect(lookUp(), true, {}, false, std::nullopt);
    EXPECT_EQ(server.requestCount(), 0);

    // Switching it off lets the script be fetched, and its proxy wins over the per-user one.
    setSwitchDword("NoProxyDetection", 0);
    expect(lookUp(), true, {"a:1"}, true, std::nullopt);
    EXPECT_GT(server.requestCount(), 0);
}

// ---- local script files -------------------------------------------------------------------------

struct ScriptFileCase {
    const char* name;
    std::optional<std::string> script;  // none: the file does not exist
    const char* userProxy;
    const char* machineProxy;
    // False writes the WinHttpFound switch as 0.
    bool winHttpFound;
    // Every row expects success, failed evaluations included, with the list then taken from the
    // fixed settings.
    bool ok;
    std::vector<std::string> entries;
    bool automatic;
    std::optional<std::string> message;
    const char* logged;  // the details of a failed evaluation in the log
};

TEST_F(ProxyLookupTest, LocalScriptFiles) {
    const std::string unexpected =
        "Unexpected succeeded LoadLibrary(\"winhttp.dll\"), registry entry WinHttpFound being not set.";
    // A missing, non-compiling, throwing or incomplete script still lets the lookup succeed: the
    // list falls back to the per-user proxy if one is set, the message carries an error code, and
    // the evaluator's details go to the log.
    const ScriptFileCase cases[] = {
        {"DIRECT", scriptReturning("\"DIRECT\""), nullptr, nullptr, true, true, {}, true, std::nullopt, nullptr},
        {"two proxies",
         scriptReturning("\"PROXY a:1; PROXY b:2\""),
         nullptr,
         nullptr,
         true,
         true,
         {"a:1", "b:2"},
         true,
         std::nullopt,
         nullptr},
        // The script's entries are taken as they are: a short first entry is not glued to the next.
        {"short first entry",
         scriptReturning("\"PROXY a; PROXY b:2\""),
         nullptr,
         nullptr,
         true,
         true,
         {"a", "b:2"},
         true,
         std::nullopt,
         nullptr},
        // The script wins over the per-user proxy ...
        {"script over per-user proxy",
         scriptReturning("\"PROXY a:1\""),
         "p1:80",
         nullptr,
         true,
         true,
         {"a:1"},
         true,
         std::nullopt,
         nullptr},
        // ... but the machine default wins over the script, DIRECT included.
        {"machine default over script",
         scriptReturning("\"PROXY a:1\""),
         nullptr,
         "m:3128",
         true,
         true,
         {"m:3128"},
         true,
         std::nullopt,
         nullptr},
        {"machine default over DIRECT",
         scriptReturning("\"DIRECT\""),
         nullptr,
         "m:3128",
         true,
         true,
         {"m:3128"},
         true,
         std::nullopt,
         nullptr},
        {"missing file",
         std::nullopt,
         "p1:80",
         nullptr,
         true,
         true,
         {"p1:80"},
         false,
         "Error 0x00002f87 from WinHttpGetProxyForUrl(AutoConfig)",
         "VLM_GetPACFileProxyInfo failed, Details InternetInitializeAutoProxyDll failed, error: 2"},
        {"script that does not compile",
         "function FindProxyForURL(url, host) { return",
         nullptr,
         nullptr,
         true,
         true,
         {},
         false,
         "Error 0x00002f86 from WinHttpGetProxyForUrl(AutoConfig)",
         "VLM_GetPACFileProxyInfo failed, Details InternetInitializeAutoProxyDll failed, error: 12166"},
        {"script that throws",
         "function FindProxyForURL(url, host) { throw 'no'; }",
         "p1:80",
         nullptr,
         true,
         true,
         {"p1:80"},
         false,
         "Error 0x00002f86 from WinHttpGetProxyForUrl(AutoConfig)",
         "VLM_GetPACFileProxyInfo failed, Details InternetGetProxyInfo  failed: lastError: 12166"},
        {"script without FindProxyForURL",
         "var x = 1;",
         nullptr,
         nullptr,
         true,
         true,
         {},
         false,
         "Error 0x00002f86 from WinHttpGetProxyForUrl(AutoConfig)",
         "VLM_GetPACFileProxyInfo failed, Details InternetGetProxyInfo  failed: lastError: 12166"},
        // A tolerated error gives way to the note of a missing WinHTTP.
        {"tolerated error with the WinHttpFound note",
         std::nullopt,
         "p1:80",
         nullptr,
         false,
         true,
         {"p1:80"},
         false,
         unexpected + ". Ignored, p1:80 used as default proxy",
         "VLM_GetPACFileProxyInfo failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The URL names this path even in rows that write no file, which is how the missing-file
        // rows are made.
        std::string path = (root / "proxy.pac").string();
        if (c.script) writeScript("proxy.pac", *c.script);
        setUserAutoConfigUrl("file://" + path);
        if (c.userProxy) setUserProxy(c.userProxy);
        if (c.machineProxy) setMachineProxy(c.machineProxy);
        if (!c.winHttpFound) setSwitchDword("WinHttpFound", 0);
        expect(lookUp(), c.ok, c.entries, c.automatic, c.message);
        // A row without logged details expects the evaluator not to be named in the log at all, so
        // successful evaluations log nothing under that name.
        if (c.logged) EXPECT_THAT(log(), HasSubstr(c.logged));
        else EXPECT_THAT(log(), Not(HasSubstr("VLM_GetPACFileProxyInfo")));
    }
}

TEST_F(ProxyLookupTest, ScriptSeesTheUrlAndItsHost) {
    std::string path = writeScript("proxy.pac",
                                   scriptReturning("\"PROXY \" + host + \":1; PROXY \" + (url.length) + \":2\""));
    setUserAutoConfigUrl("file://" + path);
    std::string url = "https://bank.example:8443/upload?x=1";
    // The answer holds the host without port or path, and the full URL's length, 36 for this URL,
    // so the entries must be "bank.example:1" and "36:2".
    expect(lookUp(url.c_str()), true, {"bank.example:1", std::to_string(url.size()) + ":2"}, true, std::nullopt);
}

}  // namespace
