// VLM_GetPACFileProxyInfo: script files evaluated on their own thread with a time limit.
#include "tests/proxy/proxy_test_support.h"
#include "transfer-common/proxy/pac_file_proxy.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/proxy/winhttp_proxy.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <tuple>

namespace {

using namespace transfer::proxy;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class PacFileTest : public proxytest::ScratchTest {
protected:
    // Runs after every test, failed or not: a test that leaves an evaluation thread or its process
    // running fails here instead of disturbing the next test's counts.
    void TearDown() override {
        // Nothing of an evaluation outlives its test.
        EXPECT_TRUE(waitForEvaluationsToEnd(std::chrono::seconds(2)));
        ScratchTest::TearDown();
    }
};

// One URL and the host a script must receive for it.
struct HostCase {
    const char* url;
    const char* host;
};

TEST_F(PacFileTest, ScriptGetsTheHostOfTheUrl) {
    std::string path = writeScript("host.pac", scriptReturning("\"PROXY \" + host + \":1\""));
    const HostCase cases[] = {
        {"https://bank.example:8443/upload?x=1", "bank.example"},
        {"http://bank.example", "bank.example"},
        {"https://127.0.0.1:443/", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<ProxyList> list;
        std::optional<std::string> message;
        EXPECT_EQ(VLM_GetPACFileProxyInfo(path.c_str(), c.url, list, message), 1);
        ASSERT_TRUE(list);
        EXPECT_THAT(list->entries(), ElementsAre(std::string(c.host) + ":1"));
        EXPECT_EQ(message, std::nullopt);
    }
}

TEST_F(PacFileTest, AnswersBecomeLists) {
    struct Case {
        const char* answer;
        std::vector<std::string> entries;  // empty: no list
    };
    // Each answer is split at ";": PROXY entries keep their host:port, DIRECT adds nothing, and an
    // answer without any proxy gives no list although the call still returns 1.
    const Case cases[] = {
        {"PROXY a:1; PROXY b:2", {"a:1", "b:2"}},
        {"DIRECT", {}},
        {"PROXY a:1; DIRECT", {"a:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string path = writeScript("answer.pac", scriptReturning("\"" + std::string(c.answer) + "\""));
        std::optional<ProxyList> list;
        std::optional<std::string> message;
        EXPECT_EQ(VLM_GetPACFileProxyInfo(path.c_str(), "https://bank.example/", list, message), 1);
        EXPECT_EQ(message, std::nullopt);
        if (c.entries.empty()) {
            EXPECT_FALSE(list);
        } else {
            ASSERT_TRUE(list);
            EXPECT_THAT(list->entries(), ElementsAreArray(c.entries));
            // first() must name the same entry as the front of entries().
            EXPECT_STREQ(list->first(), c.entries.front().c_str());
        }
    }
}

TEST_F(PacFileTest, MissingArgumentsAndUrlsWithoutSchemeGiveZeroWithoutMessage) {
    std::string path = writeScript("direct.pac", scriptReturning("\"DIRECT\""));
    struct Case {
        const char* script;
        const char* url;
    };
    // A null script path, a null URL and a URL without a scheme are each refused before any work
    // is done.
    const Case cases[] = {
        {nullptr, "https://bank.example/"}, {path.c_str(), nullptr}, {path.c_str(), "bank.example/auth"}};
    for (const auto& c : cases) {
        // The list and message start filled, so the expectations show the call resets both instead
        // of leaving them untouched.
        std::optional<ProxyList> list = ProxyList{};
        std::optional<std::string> message = "stale";
        EXPECT_EQ(VLM_GetPACFileProxyInfo(c.script, c.url, list, message), 0);
        EXPECT_FALSE(list);
        EXPECT_EQ(message, std::nullopt);
        EXPECT_EQ(evaluationsInFlight(), 0);  // no thread was started
    }
}

// A script file that cannot be read fails the initialisation with the system's error, an empty
// path included (it does not stand for an empty script).
TEST_F(PacFileTest, UnreadableScriptFiles) {
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"", ENOENT},
        {(root / "missing.pac").string(), ENOENT},
        {root.string(), EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<ProxyList> list;
        std::optional<std::string> message;
        EXPECT_EQ(VLM_GetPACFileProxyInfo(c.path.c_str(), "https://bank.example/", list, message), 0);
        EXPECT_FALSE(list);
        EXPECT_EQ(message, "VLM_GetPACFileProxyInfo failed, Details InternetInitializeAutoProxyDll failed, error: " +
                               std::to_string(c.error));
        // Besides the message, the code read through winhttp::lastError is set for the failed
        // initialisation.
        EXPECT_EQ(winhttp::lastError(), winhttp::kErrorUnableToDownloadScript);
    }
}

TEST_F(PacFileTest, GivingUpEndsTheEvaluationAndItsProcess) {
    std::string path = writeScript("loop.pac", "function FindProxyForURL(url, host) { for (;;) {} }");
    int children = proxytest::childProcessCount();
    int descriptors = proxytest::openDescriptorCount();
    // Ten polls of 50 ms keep the caller waiting at least 500 ms; the 10-second call limit is
    // never reached, and the upper bound of 3 s checks that the caller does not wait for it.
    EvaluationLimits limits{std::chrono::milliseconds(50), 10, std::chrono::milliseconds(10000)};

    auto started = Clock::now();
    std::optional<ProxyList> list;
    std::optional<std::string> message;
    // getPacFileProxyInfo takes explicit limits, unlike VLM_GetPACFileProxyInfo.
    EXPECT_EQ(getPacFileProxyInfo(path.c_str(), "https://bank.example/", list, message, limits), 0);
    auto waited = Clock::now() - started;
    EXPECT_EQ(message, "VLM_GetPACFileProxyInfo failed, Details procesing time exceeding 15 sec");
    EXPECT_EQ(transfer::proxy::winhttp::lastError(), transfer::proxy::winhttp::kErrorTimeout);
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_LT(waited, std::chrono::seconds(3));

    EXPECT_TRUE(waitForEvaluationsToEnd(std::chrono::seconds(1)));
    // Giving up must also end the process that ran the script and close its descriptors, so both
    // counts return to their values from before the call.
    EXPECT_EQ(proxytest::childProcessCount(), children);
    EXPECT_EQ(proxytest::openDescriptorCount(), descriptors);
}

// The process running the script dies before it answers (killed from outside, as the system's
// out-of-memory killer would): the caller gets an error at once, and nothing is left behind.
TEST_F(PacFileTest, EvaluationProcessThatDiesGivesAnErrorAtOnce) {
    std::string path = writeScript("loop.pac", "function FindProxyForURL(url, host) { for (;;) {} }");
    int descriptors = proxytest::openDescriptorCount();
    // Children that existed before the call; the evaluator is the one pid missing from this list.
    std::vector<pid_t> before = proxytest::childProcesses();

    auto started = Clock::now();
    // The call runs on another thread because it blocks until the evaluation ends, while this
    // thread finds and kills the evaluator.
    auto evaluation = std::async(std::launch::async, [&path] {
        std::optional<ProxyList> list;
        std::optional<std::string> message;
        int result = VLM_GetPACFileProxyInfo(path.c_str(), "https://bank.example/", list, message);
        return std::make_tuple(result, list.has_value(), message, winhttp::lastError());
    });
    pid_t evaluator = -1;
    // Looks for the new child up to 200 times, 10 ms apart, about 2 s in all, because the
    // evaluation process appears only some time after the call starts.
    for (int look = 0; look < 200 && evaluator < 0; ++look) {
        for (pid_t child : proxytest::childProcesses())
            if (std::find(before.begin(), before.end(), child) == before.end()) evaluator = child;
        if (evaluator < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(evaluator, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the script is running by now
    // SIGKILL cannot be caught, so the evaluator ends without reporting anything back.
    ASSERT_EQ(::kill(evaluator, SIGKILL), 0);

    auto [result, hasList, message, error] = evaluation.get();
    // The result must come from noticing the death, well before the 15 seconds a looping script is
    // otherwise given.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(hasList);
    EXPECT_EQ(message, "VLM_GetPACFileProxyInfo failed, Details InternetGetProxyInfo  failed: lastError: 1067");
    EXPECT_EQ(error, winhttp::kErrorAutoProxyServiceError);

    EXPECT_TRUE(waitForEvaluationsToEnd(std::chrono::seconds(1)));
    EXPECT_EQ(proxytest::childProcesses(), before);  // reaped: no zombie
    EXPECT_EQ(proxytest::openDescriptorCount(), descriptors);
}

TEST_F(PacFileTest, AnswerAfterTheCallLimitIsNotTaken) {
    // The script answers within the wait but after the call limit: the caller waits to the end.
    std::string path = writeScript("slow.pac", scriptBusyFor(600));
    // The script needs about 600 ms, the call limit is 300 ms, and 30 polls of 50 ms keep the
    // caller waiting about 1500 ms: the answer arrives during the wait but is refused, so the call
    // fails after the full wait.
    EvaluationLimits limits{std::chrono::milliseconds(50), 30, std::chrono::milliseconds(300)};
    auto started = Clock::now();
    std::optional<ProxyList> list;
    std::optional<std::string> message;
    EXPECT_EQ(getPacFileProxyInfo(path.c_str(), "https://bank.example/", list, message, limits), 0);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(message, "VLM_GetPACFileProxyInfo failed, Details procesing time exceeding 15 sec");

    // Within the call limit the same script answers.
    limits.callLimit = std::chrono::milliseconds(3000);
    limits.maxPolls = 100;
    EXPECT_EQ(getPacFileProxyInfo(path.c_str(), "https://bank.example/", list, message, limits), 1);
    EXPECT_EQ(message, std::nullopt);
}

// Six calls at once, each on its own thread with its own script file; a mix-up between evaluations
// would show as a wrong p-number in an answer.
TEST_F(PacFileTest, ConcurrentEvaluationsKeepTheirOwnScripts) {
    constexpr int kCount = 6;
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < kCount; ++i) {
        std::string path = writeScript("p" + std::to_string(i) + ".pac",
                                       scriptReturning("\"PROXY p" + std::to_string(i) + ":\" + host"));
        // The path is captured by value because the loop's variable is gone before the thread
        // reads it.
        answers.push_back(std::async(std::launch::async, [path] {
            std::optional<ProxyList> list;
            std::optional<std::string> message;
            int result = VLM_GetPACFileProxyInfo(path.c_str(), "https://h/", list, message);
            // A failed call yields its message instead, so a mismatch shows why it failed.
            return result == 1 && list ? std::string(list->first()) : message.value_or("no answer");
        }));
    }
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(answers[i].get(), "p" + std::to_string(i) + ":h");
}

// The full 15-second wait, once, through the lookup of the programs: a looping script file makes
// the lookup fail after 15 seconds, and the next lookup works at once.
TEST_F(PacFileTest, LoopingScriptFailsTheLookupAfterFifteenSecondsAndLeavesTheProgramHealthy) {
    std::string loop = writeScript("loop.pac", "function FindProxyForURL(url, host) { while (true) {} }");
    setUserAutoConfigUrl("file://" + loop);
    // A per-user proxy is also set; the empty list afterwards shows it is not used when the script
    // runs out of time.
    setUserProxy("p1:80");
    // Counted before the lookup, to check afterwards that the evaluator was ended.
    int children = proxytest::childProcessCount();

    auto started = Clock::now();
    ProxyList list;
    std::optional<std::string> message;
    EXPECT_FALSE(GetProxyUrlEx("https://bank.example/auth", kServiceProtocol, kUploadAgent, list, message));
    auto waited = Clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(15));
    EXPECT_LT(waited, std::chrono::milliseconds(15900));  // the 300 looks keep to their schedule
    EXPECT_TRUE(list.empty());
    // The lookup's message carries only an error code; the evaluator's details go to the log, on a
    // line with two leading spaces and a CR LF end.
    EXPECT_EQ(message, "Error 0x00002ee2 from WinHttpGetProxyForUrl(AutoConfig)");
    EXPECT_THAT(log(), HasSubstr("  VLM_GetPACFileProxyInfo failed, Details procesing time exceeding 15 sec\r\n"));

    EXPECT_TRUE(waitForEvaluationsToEnd(std::chrono::seconds(1)));
    EXPECT_EQ(proxytest::childProcessCount(), children);

    // A working script file then answers within 2 s, so the timed-out evaluation left nothing
    // behind that blocks later lookups.
    std::string good = writeScript("good.pac", scriptReturning("\"PROXY a:1; PROXY b:2\""));
    setUserAutoConfigUrl("file://" + good);
    started = Clock::now();
    EXPECT_TRUE(GetProxyUrlEx("https://bank.example/auth", kServiceProtocol, kUploadAgent, list, message));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_THAT(list.entries(), ElementsAre("a:1", "b:2"));
    EXPECT_EQ(message, std::nullopt);
}

}  // namespace
