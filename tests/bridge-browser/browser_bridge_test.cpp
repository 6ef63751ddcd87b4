// The bridge in a real browser: Debian's Chromium, headless, with the unpacked extension, the built
// qorda-bridge as its native host and pages served over HTTPS on loopback. Each case drives the
// pages with playwright (run.mjs) and judges what they saw, and what the workstation saw.
#include <gmock/gmock.h>

#include <memory>

#include "platform/registry/registry.h"
#include "tests/bridge-browser/browser_harness.h"
#include "tests/upload-program/upload_machine.h"

namespace upload_tests {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Pair;
namespace reg = platform::registry;

constexpr const char* kChecker = "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1";
constexpr const char* kFilePickerClsid = "{76B8D623-492B-44BB-A028-DC4D9C5A738F}";
constexpr const char* kSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";

class BrowserBridge : public UploadMachine {
protected:
    void SetUp() override {
        UploadMachine::SetUp();
        if (HasFatalFailure()) return;
        const std::string missing = bridge_browser::missingBrowserParts();
        ASSERT_EQ(missing, "");
        for (const char* module : {"libQordaConfigChecker.so", "libBulkupFileSelection.so"}) {
            RunResult registered = runProgram({binary("qorda-regsvr"), binary(module)});
            ASSERT_EQ(registered.status, 0) << registered.err;
        }
        browser = std::make_unique<bridge_browser::BrowserWorkstation>(env->root / "browser");
        ASSERT_EQ(browser->problem(), "");
    }
    void TearDown() override {
        browser.reset();
        UploadMachine::TearDown();
    }

    // Runs a scenario that must complete; its result.
    json scenario(const std::string& name, const std::vector<std::string>& arguments = {}) {
        bridge_browser::DriverRun run = browser->run(name, arguments);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.result.is_object()) << "no result\nout:\n" << run.out << "\nerr:\n" << run.err;
        EXPECT_THAT(run.hostFaults(), ::testing::IsEmpty());
        return run.result.is_object() ? run.result : json::object();
    }

    std::unique_ptr<bridge_browser::BrowserWorkstation> browser;
};

std::string hresultOf(const json& attempt) { return attempt.value("hresult", std::string("served")); }

TEST_F(BrowserBridge, ABankPageReadsTheConfigurationCheckerAsAPageHostDoes) {
    json seen = scenario("checker");
    ASSERT_EQ(seen["ready"], true) << seen.dump();

    // The same questions through qorda-page.
    const fs::path script = env->root / "checker.js";
    qtest::writeText(script, std::string("var c = new ActiveXObject('") + kChecker +
                                 "');\nprint(c.GetOSVersion()); print(c.CheckEnvironment('test'));");
    RunResult page = runProgram({binary("qorda-page"), script.string()});
    ASSERT_EQ(page.status, 0) << page.err;
    ASSERT_TRUE(seen["os"].is_number() && seen["environment"].is_number()) << seen.dump();
    EXPECT_EQ(std::to_string(seen["os"].get<int>()) + "\n" + std::to_string(seen["environment"].get<int>()) + "\n",
              page.out);
    // The hosting program, found by a name written in another case; creation by CLSID.
    EXPECT_EQ(seen["browser"], "qorda-bridge");
    EXPECT_EQ(seen["servicePack"], 0);
    // Properties both ways, the object's text, and that awaiting a control does not call "then".
    EXPECT_EQ(seen["colour"], 0x00FF8000);
    EXPECT_EQ(seen["name"], std::string("[object QordaControl ") + kChecker + "]");
    EXPECT_EQ(seen["thenable"], "undefined");
    EXPECT_EQ(seen["echo"], (json{{"a", {1, "two", nullptr}}}));
    // A released control is gone.
    EXPECT_EQ(hresultOf(seen["afterRelease"]), "0x80070006") << seen.dump();
}

TEST_F(BrowserBridge, ABankPageUploadsThroughTheLauncherToTheBank) {
    fs::path report = dataFile("report.txt", "quarterly figures\n");
    fs::path data = dataFile("data.csv", std::string(100000, 'x'));
    selectFiles({report, data});
    // The completion is answered slowly, so that the polling page sees the upload running.
    bank({"faults=complete:slow:*:inf", "delay_ms=400"});
    json seen = scenario(
        "upload", {bank().url("/auth"), bank().url("/upload"), "TOKEN-1", report.string(), "<meta>report</meta>"});
    ASSERT_EQ(seen["ready"], true) << seen.dump();
    EXPECT_EQ(seen["metadata"], 0);
    EXPECT_EQ(seen["start"], 0);
    // Silent mode never writes "Finished" or "Closed": the ended program reads as -2.
    ASSERT_TRUE(seen["statuses"].is_array() && !seen["statuses"].empty()) << seen.dump();
    EXPECT_EQ(seen["statuses"].back(), -2) << seen.dump();
    EXPECT_THAT(seen["statuses"].get<std::vector<int>>(), Contains(3));

    auto auth = bank().records("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["body"], "token=TOKEN-1");
    EXPECT_EQ(bank().records("complete").size(), 1u);
    auto members = receivedPackage();
    EXPECT_THAT(members, Contains(Pair("report.txt", "quarterly figures\n")));
    EXPECT_THAT(members, Contains(Pair("data.csv", std::string(100000, 'x'))));
    const std::string index = members["content.dat"];
    ASSERT_NE(index.find('|'), std::string::npos) << index;
    EXPECT_EQ(members[index.substr(index.find('|') + 1, index.find('\r') - index.find('|') - 1)],
              "<meta>report</meta>");
    // Post action 1: the sent files are gone.
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(data));
}

// The machine allows https://localhost:PORT; https://127.0.0.1:PORT is the same server but another
// origin.
TEST_F(BrowserBridge, APageOfAnotherOriginGetsNothingAndCannotForgeItsWayIn) {
    json seen = scenario("foreign");
    EXPECT_EQ(seen["qorda"], "undefined") << seen.dump();
    EXPECT_EQ(seen["answers"], json::array()) << seen.dump();
    EXPECT_NE(seen["direct"], "connected");
    // Nor does the bank's own page in a frame of it.
    EXPECT_EQ(seen["framedQorda"], "undefined");
    // The host the extension asked about the origin has ended; none serves the page.
    EXPECT_EQ(seen["hostsAfter"], 0);
}

TEST_F(BrowserBridge, APageMistakeIsAnErrorAndTheHostGoesOn) {
    ASSERT_TRUE(reg::deleteKeyTree(reg::Hive::ClassesRoot, std::string("CLSID\\") + kFilePickerClsid +
                                                               "\\Implemented Categories\\" + kSafeForScripting));
    json seen = scenario("refusals");
    ASSERT_EQ(seen["ready"], true) << seen.dump();
    struct Case {
        const char* attempt;
        const char* hresult;
        const char* message;
    };
    const Case cases[] = {
        {"unsafe", "0x80070005", "not marked safe for scripting"},
        {"unknownClass", "0x800401F3", "No.Such.Control"},
        {"number", "0x80020005", "a number where a string is expected"},
        {"object", "0x80020005", "an object"},
        {"tooMany", "0x8002000E", "takes 0 argument(s), not 1"},
        {"noMember", "0x80020006", "FormatDisk"},
        {"bigint", "0x80020005", "cannot be passed on"},
        {"func", "DataCloneError", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(hresultOf(seen[c.attempt]), c.hresult) << seen[c.attempt].dump();
        EXPECT_THAT(seen[c.attempt].value("message", ""), HasSubstr(c.message));
    }
    EXPECT_TRUE(seen["stillServing"].contains("value")) << seen.dump();
    // The origin a page writes into a request is never the one the host is told.
    EXPECT_EQ(seen["raw"], (json{{"id", "raw"}, {"result", "mine"}}));
}

TEST_F(BrowserBridge, ClosingTheTabEndsItsHost) {
    json seen = scenario("close");
    ASSERT_EQ(seen["ready"], true) << seen.dump();
    EXPECT_EQ(seen["before"], 1);
    EXPECT_EQ(seen["gone"], true) << seen.dump();
}

}  // namespace
}  // namespace upload_tests
