// qorda-bridge as the browser runs it: a real host process over pipes, speaking native messaging
// frames, with the real controls registered in a private workstation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using nlohmann::json;

constexpr const char* kChecker = "QORDACONFIGCHECKER.QordaConfigCheckerCtrl.1";
constexpr const char* kFilePicker = "BULKUPFILESELECTION.BulkupFileSelectionCtrl.1";
constexpr const char* kFolderPicker = "DIRPICKER.DirpickerCtrl.1";
constexpr const char* kFilePickerClsid = "{76B8D623-492B-44BB-A028-DC4D9C5A738F}";
constexpr const char* kSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
// The origin every call sends unless told otherwise; SetUp lists it first among the allowed
// origins.
constexpr const char* kBank = "https://bank.test:8443";
// This origin is on the allowed list too, so when the forged call using it is refused, the refusal
// comes from the host's binding and not from the list.
constexpr const char* kOtherBank = "https://other-bank.test";

// HRESULTs as the answers carry them.
constexpr const char* E_ACCESSDENIED = "0x80070005";
constexpr const char* E_INVALIDARG = "0x80070057";
constexpr const char* DISP_E_TYPEMISMATCH = "0x80020005";
constexpr const char* DISP_E_OVERFLOW = "0x8002000A";
constexpr const char* DISP_E_BADPARAMCOUNT = "0x8002000E";
constexpr const char* DISP_E_UNKNOWNNAME = "0x80020006";
constexpr const char* DISP_E_MEMBERNOTFOUND = "0x80020003";
constexpr const char* CO_E_CLASSSTRING = "0x800401F3";
// The HRESULT the host returns for a handle it does not hold, for example one already released.
constexpr const char* INVALID_HANDLE = "0x80070006";

// Full path of a built program in the QORDA_BIN_DIR folder.
std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Native messaging framing: a 32-bit length in the machine's own byte order, followed by the body.
// On a little-endian machine "{}" becomes bytes 02 00 00 00 followed by "{}".
std::string frame(const std::string& body) {
    const auto length = static_cast<uint32_t>(body.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

// The machine of the whole program: hives and folders of its own, the controls registered once.
class PrivateWorkstation : public ::testing::Environment {
public:
    // Runs once before any test. The variables set here are inherited by every program the tests
    // start, so all of them share the same private hives and folders; clearing DISPLAY and
    // WAYLAND_DISPLAY keeps them off any real screen.
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so pattern afterwards holds the path of the
        // folder it made.
        char pattern[] = "/tmp/qorda-bridge-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* sub : {"machine", "user", "tmp", "run"}) fs::create_directories(root / sub);
        // XDG_RUNTIME_DIR is expected to be accessible to its owner only, and owner_all gives
        // exactly mode 0700.
        fs::permissions(root / "run", fs::perms::owner_all);
        ::setenv("QORDA_MACHINE_DIR", (root / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root / "user").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // Registration runs after the variables are set, so it writes into the private hives.
        registerModules();
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored, so a folder that cannot be fully removed does not fail the run.
        fs::remove_all(root, ignored);
    }
    // Static, so a test that alters a registration can restore it afterwards, as the
    // safe-for-scripting test does.
    static void registerModules() {
        for (const char* module : {"libQordaConfigChecker.so", "libBulkupFileSelection.so", "libDirpicker.so"}) {
            auto run = test_support::runProgram({binary("qorda-regsvr"), binary(module)});
            ASSERT_EQ(run.status, 0) << run.err;
        }
    }
    static inline fs::path root;
};

// Registering at static initialisation makes gtest run this environment around all tests; gtest
// takes ownership of the object.
const auto* const kWorkstation = ::testing::AddGlobalTestEnvironment(new PrivateWorkstation);

// A running host with pipes to its standard input and output; its standard error goes to a file.
class BridgeProcess {
public:
    // Both pipes are close-on-exec. The child's dup2 onto 0 and 1 makes copies without that flag,
    // so the host holds only its own ends and sees end of input once closeInput() closes the write
    // end.
    BridgeProcess() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // count_ gives each host its own error file, so one host's standard error never mixes with
        // another's.
        errPath_ = PrivateWorkstation::root / ("bridge-" + std::to_string(++count_) + ".err");
        pid_ = ::fork();
        if (pid_ == 0) {
            int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            const std::string program = binary("qorda-bridge");
            // As a browser starts it: the extension's origin as the first argument.
            ::execl(program.c_str(), program.c_str(), "chrome-extension://test/", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~BridgeProcess() {
        closeInput();
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Loops because write may take fewer bytes than asked for; a result of zero or less throws.
    void sendRaw(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("the host does not read");
            done += static_cast<std::size_t>(n);
        }
    }

    // Sends a request (its id and the page's origin filled in) and returns the answer.
    json call(json request, const std::string& origin = kBank) {
        // Ids count up from 1 in each host. Each call waits for its answer before sending the
        // next, so the answer has to carry the id just sent.
        request["id"] = ++nextId_;
        // A request that already contains "origin", even as null, keeps it; the origin test relies
        // on this to send a null origin.
        if (!request.contains("origin")) request["origin"] = origin;
        sendRaw(frame(request.dump()));
        json answer = receive();
        EXPECT_EQ(answer["id"], nextId_) << answer.dump();
        return answer;
    }

    json receive() {
        uint32_t length = 0;
        // Reads the 4-byte length in host byte order, then exactly that many body bytes;
        // json::parse throws if the body is not JSON.
        readExactly(reinterpret_cast<char*>(&length), 4);
        std::string body(length, '\0');
        readExactly(body.data(), length);
        return json::parse(body);
    }

    // Setting input_ to -1 makes a second call, such as the destructor's, a no-op.
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    // The exit status once the host has ended (within `limit`), or -1.
    int waitExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // Once the child is reaped, exited_ stops the destructor from killing or waiting on
            // that pid again. An end by signal returns -1, the same as a timeout.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string errors() const { return readText(errPath_); }

private:
    // Each read waits up to 10 s through poll. A timeout throws "no answer", and end of output
    // throws with the host's error file appended.
    void readExactly(char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) != 1) throw std::runtime_error("no answer from the host");
            ssize_t n = ::read(output_, buffer + done, size - done);
            if (n <= 0) throw std::runtime_error("the host closed its output: " + errors());
            done += static_cast<std::size_t>(n);
        }
    }

    static inline int count_ = 0;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
    int nextId_ = 0;
    fs::path errPath_;
};

std::string hresultOf(const json& answer) {
    // Yields "none" for an answer without an error and "" for an error that lacks an hresult, so a
    // test always compares a single string.
    return answer.contains("error") ? answer["error"].value("hresult", "") : "none";
}

class BridgeHost : public ::testing::Test {
protected:
    // Written again before each test because some tests delete the key. The list holds the bank
    // origin, another https origin and an http one.
    void SetUp() override {
        ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, "Software\\Orvalis\\Bridge", "AllowedOrigins",
                                   std::string(kBank) + "  https://other-bank.test http://plain.test"));
    }

    // Returns 0 when the answer carries no handle; by then the EXPECT above has already recorded
    // the failure.
    static int64_t create(BridgeProcess& bridge, const std::string& progId) {
        json answer = bridge.call({{"op", "create"}, {"progid", progId}});
        EXPECT_EQ(answer["result"]["type"], "object") << answer.dump();
        return answer["result"].value("handle", int64_t{0});
    }
};

TEST_F(BridgeHost, CreatesTheConfigurationCheckerAndAnswersAsAPageHostDoes) {
    BridgeProcess bridge;
    const int64_t checker = create(bridge, kChecker);
    ASSERT_GT(checker, 0);

    // The same questions through qorda-page give the same answers.
    test_support::RunOptions options;
    // Passed on standard input, which qorda-page reads when its argument is "-".
    options.input = std::string("var c = new ActiveXObject('") + kChecker +
                    "');\n"
                    "print(c.GetOSVersion()); print(c.CheckEnvironment('test'));";
    auto page = test_support::runProgram({binary("qorda-page"), "-"}, options);
    ASSERT_EQ(page.status, 0) << page.err;

    // "args" is left out here, and GetOSVersion takes none.
    json os = bridge.call({{"op", "invoke"}, {"handle", checker}, {"name", "GetOSVersion"}});
    json browser = bridge.call(
        {{"op", "invoke"}, {"handle", checker}, {"name", "getbrowsername"}, {"args", json::array()}});
    json environment = bridge.call(
        {{"op", "invoke"}, {"handle", checker}, {"name", "CheckEnvironment"}, {"args", {"test"}}});
    ASSERT_EQ(os["result"]["type"], "long") << os.dump();
    ASSERT_EQ(browser["result"]["type"], "string") << browser.dump();
    ASSERT_EQ(environment["result"]["type"], "long") << environment.dump();
    // Each print in the page script ends its value with a newline, so the two values joined this
    // way must equal qorda-page's whole output.
    EXPECT_EQ(std::to_string(os["result"]["value"].get<int>()) + "\n" +
                  std::to_string(environment["result"]["value"].get<int>()) + "\n",
              page.out);
    // The hosting program's name (the names of members are matched without regard to case).
    EXPECT_EQ(browser["result"]["value"], "qorda-bridge");

    // Creation by CLSID, properties both ways, and release.
    json picker = bridge.call({{"op", "create"}, {"progid", std::string("clsid:") + kFilePickerClsid}});
    ASSERT_EQ(picker["result"]["type"], "object") << picker.dump();
    const int64_t handle = picker["result"]["handle"];
    EXPECT_NE(handle, checker);
    json put = bridge.call({{"op", "put"}, {"handle", handle}, {"name", "BackColor"}, {"value", 0x00FF8000}});
    EXPECT_EQ(put["result"]["type"], "empty") << put.dump();
    json got = bridge.call({{"op", "get"}, {"handle", handle}, {"name", "BackColor"}});
    // The number 0x00FF8000 goes in plain and comes back typed as "colour" with the same value.
    EXPECT_EQ(got["result"], (json{{"type", "colour"}, {"value", 0x00FF8000}}));
    EXPECT_EQ(bridge.call({{"op", "release"}, {"handle", handle}})["result"]["type"], "empty");
    EXPECT_EQ(hresultOf(bridge.call({{"op", "get"}, {"handle", handle}, {"name", "BackColor"}})), INVALID_HANDLE);

    // Closing the host's input is its signal to end, and it is expected to exit with status 0.
    bridge.closeInput();
    EXPECT_EQ(bridge.waitExit(), 0) << bridge.errors();
}

// Mistakes of a page come back as errors with the HRESULT; the host goes on serving.
TEST_F(BridgeHost, RefusesBadCallsWithTheirHresult) {
    BridgeProcess bridge;
    const int64_t checker = create(bridge, kChecker);
    const int64_t picker = create(bridge, kFilePicker);
    struct Case {
        json request;
        const char* hresult;
        const char* message;
    };
    // One bad request per case; each pairs the expected HRESULT with a piece of the expected
    // message.
    const std::vector<Case> cases = {
        {{{"op", "invoke"}, {"handle", checker}, {"name", "CheckEnvironment"}, {"args", {5}}},
         DISP_E_TYPEMISMATCH,
         "argument 1 is a number where a string is expected"},
        {{{"op", "invoke"}, {"handle", checker}, {"name", "CheckEnvironment"}, {"args", {json::object()}}},
         DISP_E_TYPEMISMATCH,
         "argument 1 is an object"},
        {{{"op", "put"}, {"handle", picker}, {"name", "BackColor"}, {"value", "red"}},
         DISP_E_TYPEMISMATCH,
         "a string where a colour"},
        {{{"op", "put"}, {"handle", picker}, {"name", "BackColor"}, {"value", 1.5}},
         DISP_E_TYPEMISMATCH,
         "a fractional number"},
        {{{"op", "put"}, {"handle", picker}, {"name", "BackColor"}, {"value", -1}}, DISP_E_OVERFLOW, "out of range"},
        {{{"op", "put"}, {"handle", picker}, {"name", "BackColor"}, {"value", nullptr}}, DISP_E_TYPEMISMATCH, "null"},
        {{{"op", "invoke"}, {"handle", checker}, {"name", "CheckEnvironment"}, {"args", {"a", "b"}}},
         DISP_E_BADPARAMCOUNT,
         "takes 1 argument(s), not 2"},
        {{{"op", "invoke"}, {"handle", checker}, {"name", "FormatDisk"}}, DISP_E_UNKNOWNNAME, "no member"},
        {{{"op", "get"}, {"handle", checker}, {"name", "GetOSVersion"}},
         DISP_E_MEMBERNOTFOUND,
         "not a readable property"},
        {{{"op", "invoke"}, {"handle", 99}, {"name", "GetOSVersion"}}, INVALID_HANDLE, "handle 99"},
        {{{"op", "create"}, {"progid", "No.Such.Control"}}, CO_E_CLASSSTRING, "No.Such.Control"},
        {{{"op", "format"}}, E_INVALIDARG, "unknown operation"},
        {{{"op", "invoke"}, {"handle", "one"}, {"name", "GetOSVersion"}}, E_INVALIDARG, "handle"},
        {{{"op", "invoke"}, {"handle", checker}, {"name", "GetOSVersion"}, {"args", "x"}}, E_INVALIDARG, "args"},
    };
    // All cases run in the same host in order, so each one also shows that the previous error left
    // the host serving.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.dump());
        json answer = bridge.call(c.request);
        EXPECT_EQ(hresultOf(answer), c.hresult) << answer.dump();
        EXPECT_NE(answer["error"].value("message", "").find(c.message), std::string::npos) << answer.dump();
        // An error answer has no "result" member at all.
        EXPECT_FALSE(answer.contains("result"));
    }
    // Still serving, with null as the absent string.
    EXPECT_EQ(bridge.call({{"op", "invoke"},
                           {"handle", checker},
                           {"name", "GetBrowserPluginVersion"},
                           {"args", {nullptr}}})["result"]["type"],
              "string");
    bridge.closeInput();
    EXPECT_EQ(bridge.waitExit(), 0) << bridge.errors();
}

TEST_F(BridgeHost, RefusesAControlNotMarkedSafeForScripting) {
    const std::string category = std::string("CLSID\\") + kFilePickerClsid + "\\Implemented Categories\\" +
                                 kSafeForScripting;
    // Removing the safe-for-scripting category from the class's registration is what makes the
    // create below refused.
    ASSERT_TRUE(reg::deleteKeyTree(reg::Hive::ClassesRoot, category));
    BridgeProcess bridge;
    json answer = bridge.call({{"op", "create"}, {"progid", kFilePicker}});
    // Registration is restored straight after the refused create and before the checks, so a
    // failed expectation cannot leave the class unmarked for later tests.
    PrivateWorkstation::registerModules();
    EXPECT_EQ(hresultOf(answer), E_ACCESSDENIED) << answer.dump();
    EXPECT_NE(answer["error"].value("message", "").find("not marked safe for scripting"), std::string::npos);
    // The class itself is fine: registered again, it is served.
    EXPECT_GT(create(bridge, kFilePicker), 0);
}

TEST_F(BridgeHost, ServesOnlyTheAllowedOriginOfItsPage) {
    struct Case {
        json origin;
        const char* hresult;  // "none": served
    };
    // Each in a host of its own: the first allowed origin binds a host to its page.
    const std::vector<Case> cases = {
        {"https://evil.test", E_ACCESSDENIED},
        {"http://plain.test", E_ACCESSDENIED},  // listed, but not https
        {"https://bank.test", E_ACCESSDENIED},  // another port
        {"https://bank.test:8443/account", E_ACCESSDENIED},
        {"https://sub.bank.test:8443", E_ACCESSDENIED},
        {"", E_ACCESSDENIED},
        {nullptr, E_INVALIDARG},              // no origin at all
        {"HTTPS://Bank.Test:8443/", "none"},  // the same origin, written otherwise
        {kOtherBank, "none"},
    };
    // Each case gets a new host, because the first allowed origin a host serves binds it; after
    // kOtherBank, for example, kBank would be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.dump());
        BridgeProcess bridge;
        json request = {{"op", "create"}, {"progid", kChecker}};
        // A null origin has to be written explicitly, since call() fills in kBank only when
        // "origin" is absent.
        if (!c.origin.is_null()) request["origin"] = c.origin;
        else request["origin"] = nullptr;
        json answer = bridge.call(request);
        EXPECT_EQ(hresultOf(answer), c.hresult) << answer.dump();
    }

    // A message naming another allowed origin than the page's own is refused.
    BridgeProcess bridge;
    const int64_t checker = create(bridge, kChecker);
    // The create above bound this host to kBank, so naming kOtherBank is refused even though it is
    // on the list, while the next call with kBank still works.
    json forged = bridge.call({{"op", "invoke"}, {"handle", checker}, {"name", "GetOSVersion"}}, kOtherBank);
    EXPECT_EQ(hresultOf(forged), E_ACCESSDENIED) << forged.dump();
    EXPECT_EQ(bridge.call({{"op", "invoke"}, {"handle", checker}, {"name", "GetOSVersion"}})["result"]["type"], "long");

    // Without the machine's list nothing is served.
    ASSERT_TRUE(reg::deleteKeyTree(reg::Hive::LocalMachine, "Software\\Orvalis\\Bridge"));
    // With the key gone the new host has no allowed origins, so even echo is refused;
    // BridgeHost::SetUp writes the key again for the next test.
    BridgeProcess unlisted;
    EXPECT_EQ(hresultOf(unlisted.call({{"op", "echo"}, {"value", 1}})), E_ACCESSDENIED);
}

// Input that breaks the framing ends the host cleanly with a line on standard error; a frame whose
// id is known gets an error answer.
TEST_F(BridgeHost, MalformedFramesGetAnErrorOrACleanExit) {
    // A complete create request with id 7. Placed before bad input, it shows that the host answers
    // whatever came before the fault.
    const std::string create = frame(json{{"id", 7}, {"origin", kBank}, {"op", "create"}, {"progid", kChecker}}.dump());
    std::string tooLong(4, '\0');
    // 2 MiB of spaces behind a length of 2097152, which the host's message says exceeds its limit.
    const uint32_t twoMiB = 2 * 1024 * 1024;
    std::memcpy(tooLong.data(), &twoMiB, 4);
    tooLong += std::string(twoMiB, ' ');
    // 500000 nested arrays form a valid but very deep document. The case expects two answers and
    // status 0, so the depth must neither crash the host nor stop it.
    const std::string deep = "{\"id\":4,\"origin\":\"" + std::string(kBank) +
                             "\",\"op\":\"echo\",\"value\":" + std::string(500000, '[') + std::string(500000, ']') +
                             "}";
    struct Case {
        const char* what;
        std::string input;
        int status;
        int answers;
        const char* error;  // in standard error
    };
    // Example: in "not JSON" the create is answered first (1 answer); the broken second frame has
    // no readable id, so it gets no answer and the host exits with 1. In "length of 4 GiB", ff ff
    // ff ff reads as 4294967295.
    const std::vector<Case> cases = {
        {"a whole request", create, 0, 1, ""},
        {"not JSON", create + frame("{\"id\": 8, \"op\""), 1, 1, "not JSON"},
        {"empty frame", frame(""), 1, 0, "not JSON"},
        {"JSON without an id", frame("[1,2]"), 1, 0, "not a JSON object"},
        {"id of the wrong kind", frame("{\"id\":{\"a\":1},\"op\":\"echo\"}"), 1, 0, "no \"id\""},
        {"truncated length", create + std::string("\x10\x00", 2), 1, 1, "ended inside a message"},
        {"truncated body", create + create.substr(0, create.size() - 3), 1, 1, "ended inside a message"},
        {"2 MiB", tooLong, 1, 0, "2097152 bytes is longer than the limit"},
        {"length of 4 GiB", create + std::string("\xff\xff\xff\xff{}", 6), 1, 1, "longer than the limit"},
        {"invalid UTF-8",
         frame("{\"id\":3,\"origin\":\"https://bank.test:8443\",\"op\":\"echo\",\"value\":\"\xc3\x28\"}"), 1, 0,
         "not JSON"},
        {"id known, request wrong", frame("{\"id\":\"x\",\"op\":7}") + create, 0, 2, ""},
        {"nested half a million deep", frame(deep) + create, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::RunOptions options;
        options.input = c.input;
        options.limit = std::chrono::seconds(30);
        // Started without an origin argument, unlike BridgeProcess.
        auto run = test_support::runProgram({binary("qorda-bridge")}, options);
        EXPECT_EQ(run.signal, 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // Count the answers, each a whole frame with its id.
        int answers = 0;
        std::size_t at = 0;
        // Walks the output frame by frame. A length running past the end fails the test, and `at`
        // has to land exactly on the end.
        while (at + 4 <= run.out.size()) {
            uint32_t length = 0;
            std::memcpy(&length, run.out.data() + at, 4);
            ASSERT_LE(at + 4 + length, run.out.size());
            json answer = json::parse(run.out.substr(at + 4, length));
            EXPECT_TRUE(answer.contains("id"));
            at += 4 + length;
            ++answers;
        }
        EXPECT_EQ(at, run.out.size());
        EXPECT_EQ(answers, c.answers);
    }
}

// A browser drops a port whose host writes more than 1 MiB at once: a longer answer becomes an error.
TEST_F(BridgeHost, AnswersLongerThanAMessageMayCarryBecomeAnError) {
    BridgeProcess bridge;
    // "1e5" comes back as "100000.0": the answer outgrows the request.
    std::string value = "[1e5";
    while (value.size() < 1000 * 1000) value += ",1e5";
    value += "]";
    const std::string request = "{\"id\":1,\"origin\":\"" + std::string(kBank) +
                                "\",\"op\":\"echo\",\"value\":" + value + "}";
    // The request itself must fit within 1 MiB, so that only the answer is too long.
    ASSERT_LE(request.size(), 1024u * 1024u);
    bridge.sendRaw(frame(request));
    json answer = bridge.receive();
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(hresultOf(answer), "0x8007007A") << answer.dump().substr(0, 200);
    // After the refused answer the same host still echoes, so the error did not end it.
    EXPECT_EQ(bridge.call({{"op", "echo"}, {"value", {1, "two"}}})["result"], (json{1, "two"}));
}

// The browser closing the port ends the host, with every control released.
TEST_F(BridgeHost, EndOfInputReleasesTheControlsAndEnds) {
    BridgeProcess bridge;
    // Two controls of the same class and a picker, all held until input ends.
    create(bridge, kChecker);
    create(bridge, kChecker);
    create(bridge, kFilePicker);
    // Still there while the port is open.
    EXPECT_EQ(bridge.waitExit(std::chrono::milliseconds(200)), -1);
    bridge.closeInput();
    EXPECT_EQ(bridge.waitExit(), 0);
    // An empty standard error shows that releasing the controls reported nothing.
    EXPECT_EQ(bridge.errors(), "");
}

// Visual controls open as windows of the host, on the offscreen platform here, where the window
// script stands for the person picking.
class BridgeWindows : public BridgeHost {
protected:
    // The variables set here reach the hosts this test starts, because BridgeProcess forks after
    // SetUp.
    void SetUp() override {
        BridgeHost::SetUp();
        folder_ = PrivateWorkstation::root / ("windows-" + std::to_string(++count_));
        usb_ = (folder_ / "usb").string();
        fs::create_directories(usb_);
        fs::create_directories(folder_ / "snapshots");
        // A one-line mount table in /proc/mounts form that presents the usb folder as a vfat disk.
        std::ofstream(folder_ / "mounts") << "/dev/qorda-test-disk " << usb_ << " vfat rw 0 0\n";
        setenv("QORDA_MOUNT_TABLE", (folder_ / "mounts").c_str(), 1);
        setenv("QORDA_UI_JOURNAL", (folder_ / "journal").c_str(), 1);
        setenv("QORDA_UI_SCRIPT", (folder_ / "script").c_str(), 1);
        setenv("QORDA_UI_SNAPSHOTS", (folder_ / "snapshots").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Clears the variables, so hosts started by later tests run without this window setup.
    void TearDown() override {
        for (const char* name :
             {"QORDA_MOUNT_TABLE", "QORDA_UI_JOURNAL", "QORDA_UI_SCRIPT", "QORDA_UI_SNAPSHOTS", "QT_QPA_PLATFORM"})
            unsetenv(name);
    }

    // Written before the host is started; each line is one pick for the window to replay.
    void script(const std::string& lines) { std::ofstream(folder_ / "script") << lines; }
    std::string journal() const { return readText(folder_ / "journal"); }
    // Waits (bounded) until the journal holds `line`.
    bool journalled(const std::string& line) const {
        // Waits at most 20 s, re-reading the journal every 20 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (journal().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::vector<std::string> snapshots() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_ / "snapshots"))
            names.push_back(entry.path().filename().string());
        // Sorted, because directory order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline int count_ = 0;
    fs::path folder_;
    std::string usb_;
};

// What the person picks in the window reaches the page through the control's own members, while
// the window stays open and the host answers other calls.
TEST_F(BridgeWindows, APickerOpensAsAWindowAndThePicksReachTheAnswer) {
    fs::create_directories(usb_ + "/Data");
    std::ofstream(usb_ + "/Data/a b.txt") << "ten bytes!";
    std::ofstream(usb_ + "/Data/skip.txt") << "ten bytes!";
    fs::create_directories(usb_ + "/.private/keys");
    struct Case {
        const char* progId;
        std::string picks;  // the window script; its last line is the one waited for
        const char* member;
        std::string expected;
    };
    // The file picker's list writes the space in "a b.txt" as &#32;. The folder picker returns a
    // hidden path unchanged.
    const Case cases[] = {
        {kFilePicker, "FoldersTreeView:" + usb_ + "/Data\nAllFilesList:a b.txt\nSelectFile\n", "GetFileList",
         usb_ + "/Data/a&#32;b.txt"},
        {kFolderPicker, "FoldersTreeView:" + usb_ + "/.private/keys\n", "GetSelectedFolder", usb_ + "/.private/keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        // Removing the journal makes each case wait only for lines of its own host.
        fs::remove(folder_ / "journal");
        script(c.picks);
        BridgeProcess bridge;
        const int64_t picker = create(bridge, c.progId);
        // The window's opening is journalled with the page's origin, so the picks are checked only
        // after it is up.
        ASSERT_TRUE(journalled("dialog\t" + std::string(kBank) + "\tbridge\t")) << journal();
        // Takes the script's last line: rfind starts at size-2 to skip the final newline. With a
        // single line, such as "FoldersTreeView:X\n", no newline is found, npos+1 wraps to 0, and
        // the whole line is taken.
        const std::string last = c.picks.substr(c.picks.rfind('\n', c.picks.size() - 2) + 1);
        // The trailing newline is cut from that line before it goes into the awaited press entry.
        ASSERT_TRUE(journalled("press\tbridge\t" + last.substr(0, last.size() - 1) + "\t0x0\tpressed\n")) << journal();
        EXPECT_EQ(journal().find("unknown"), std::string::npos) << journal();

        // The page goes on meanwhile: another control, and the picker's own members.
        EXPECT_GT(create(bridge, kChecker), picker);
        // Only the file picker needs Commit before its list is read, and it answers short 1.
        if (std::string(c.progId) == kFilePicker) {
            json committed = bridge.call(
                {{"op", "invoke"}, {"handle", picker}, {"name", "Commit"}, {"args", json::array()}});
            EXPECT_EQ(committed["result"], (json{{"type", "short"}, {"value", 1}}));
        }
        json picked = bridge.call({{"op", "invoke"}, {"handle", picker}, {"name", c.member}, {"args", json::array()}});
        EXPECT_EQ(picked["result"], (json{{"type", "string"}, {"value", c.expected}})) << picked.dump();

        EXPECT_EQ(bridge.call({{"op", "release"}, {"handle", picker}})["result"]["type"], "empty");
        bridge.closeInput();
        EXPECT_EQ(bridge.waitExit(), 0) << bridge.errors();
        EXPECT_EQ(bridge.errors(), "");
    }
    // Each window pictured itself when shown and when it ended.
    EXPECT_EQ(snapshots(), (std::vector<std::string>{"bridge-1.png", "bridge-2.png", "bridge-3.png", "bridge-4.png"}));
}

// The browser closing the port while windows are open ends the host: windows closed, controls
// released, nothing reported.
TEST_F(BridgeWindows, EndOfInputWithWindowsOpenEndsTheHostCleanly) {
    // An empty script means no picks, so both picker windows stay open until input ends.
    script("");
    BridgeProcess bridge;
    create(bridge, kFilePicker);
    create(bridge, kFolderPicker);
    create(bridge, kChecker);
    ASSERT_TRUE(journalled("dialog\t" + std::string(kBank) + "\tbridge\t")) << journal();
    // The host still answers while the windows are open.
    EXPECT_EQ(bridge.call({{"op", "echo"}, {"value", "still here"}})["result"], "still here");
    EXPECT_EQ(bridge.waitExit(std::chrono::milliseconds(200)), -1) << "the windows keep it alive while the port is";
    bridge.closeInput();
    EXPECT_EQ(bridge.waitExit(), 0) << bridge.errors();
    EXPECT_EQ(bridge.errors(), "");
    EXPECT_EQ(snapshots().size(), 4u) << "two windows, each shown and ended";
}

}  // namespace
