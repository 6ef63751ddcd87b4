/*
 * Checks the control log: how a line is laid out, which daily file it goes to, how the "LogLevel"
 * and "LogDir" settings are loaded, and how failed calls are reported. The formatting helpers are
 * called directly. The fixture tests write through logError, logTrace and the other writers and
 * read the file back with logLines, with the clock fixed at 05/03/2024 14:07:09. Registry changes
 * take effect only after loadLogConfiguration. Unloading the module clears remembered state but
 * keeps its locks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "epayment/configuration.h"
#include "epayment/control_log.h"
#include "epayment/control_module.h"
#include "epayment/return_codes.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "test_environment.h"

namespace epayment {
namespace {

using namespace std::chrono;

TEST(ControlLogFormat, HostPathOfUpTo32CharactersIsPrintedWhole) {
    const std::string exactly32 = "/opt/qorda/bin/browser-host-0032";
    ASSERT_EQ(exactly32.size(), 32u);
    EXPECT_EQ(abbreviateHostPath(exactly32), exactly32);
    const std::string chars33 = "/opt/qorda/bin/browser-host-00033";
    ASSERT_EQ(chars33.size(), 33u);
    // A 33-character path keeps its first 6 and last 23 characters around "...": 6 + 3 + 23 = 32.
    EXPECT_EQ(abbreviateHostPath(chars33), "/opt/q.../bin/browser-host-00033");
    EXPECT_EQ(abbreviateHostPath("/usr/lib/web-browser/bin/browser-main-process"), "/usr/l...in/browser-main-process");
}

TEST(ControlLogFormat, LineHasDateTimeRightAlignedHostAndMessage) {
    std::tm when{};
    when.tm_mday = 5;
    when.tm_mon = 2;
    when.tm_year = 124;
    when.tm_hour = 4;
    when.tm_min = 7;
    when.tm_sec = 9;
    // tm_mon 2 and tm_year 124 print as 03 and 2024. The host is right-aligned in 32 columns. The
    // message, which starts with its level letter, follows " : " unchanged, "%" included.
    EXPECT_EQ(formatLogLine(when, "/usr/bin/qorda-page", " E Invalid Tolv tag"),
              "05/03/2024 04:07:09 -              /usr/bin/qorda-page :  E Invalid Tolv tag\n");
    EXPECT_EQ(formatLogLine(when, "/opt/q.../bin/browser-host-00033", " T 100% done"),
              "05/03/2024 04:07:09 - /opt/q.../bin/browser-host-00033 :  T 100% done\n");
    // The file name ends in the date as yymmdd, here 240305.
    EXPECT_EQ(logFilePath("/var/log/qorda/", when), "/var/log/qorda/TolvActiveX240305.log");
    const std::string longFolder(200, 'f');
    // The folder part is cut to 144 characters before the file name is appended.
    EXPECT_EQ(logFilePath(longFolder, when), std::string(144, 'f') + "TolvActiveX240305.log");
}

class ControlLog : public test::EPaymentTest {};

TEST_F(ControlLog, WritesWholeLinesToTheDailyFileInLogDir) {
    logError("Invalid Tolv tag");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string host = abbreviateHostPath(platform::process::currentProgramPath());
    char expected[512];
    // "%32.32s" pads the abbreviated path on the left to exactly 32 columns.
    std::snprintf(expected, sizeof expected, "05/03/2024 14:07:09 - %32.32s :  E Invalid Tolv tag", host.c_str());
    EXPECT_EQ(lines[0], expected);
    EXPECT_TRUE(std::filesystem::exists(logFolder_ / "TolvActiveX240305.log"));

    // The next day starts a new file.
    setLogClock([] { return test::fixedNow() + hours(24); });
    logControl("next day");
    EXPECT_TRUE(std::filesystem::exists(logFolder_ / "TolvActiveX240306.log"));
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(ControlLog, LevelDecidesWhichTraceLinesAreWritten) {
    struct Case {
        std::optional<uint32_t> level;
        bool trace;
        bool detail;
    } cases[] = {
        {std::nullopt, false, false}, {0, false, false},  {1, true, false},         {2, true, true}, {7, true, true},
        {256, false, false},          {257, true, false}, {0xFFFFFF02, true, true},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty file, so logged sees only that case's lines.
        std::filesystem::remove(logFolder_ / "TolvActiveX240305.log");
        if (c.level) setControlNumber("LogLevel", *c.level);
        else platform::registry::deleteValue(platform::registry::Hive::LocalMachine, kControlKey, "LogLevel");
        // The level is taken from the registry only here, not at each log call.
        loadLogConfiguration();
        logTrace("trace line");
        logDetail("chain dump");
        logControl("control line");
        logError("error line");
        const std::string label = c.level ? std::to_string(*c.level) : "absent";
        EXPECT_EQ(logged(" T trace line"), c.trace) << label;
        EXPECT_EQ(logged(" T chain dump"), c.detail) << label;
        EXPECT_TRUE(logged(" C control line")) << label;
        EXPECT_TRUE(logged(" E error line")) << label;
    }
}

TEST_F(ControlLog, FailedCallsAndOutOfMemory) {
    logFailedCall("CryptAcquireContext", 0x80090016UL);
    logIgnoredFailure("CertCloseStore", 5);
    // A call name longer than 64 characters is cut to 64.
    logFailedCall(std::string(80, 'N'), 1);
    // An HRESULT held in a signed 32-bit integer keeps its 8 digits.
    const int32_t untrustedRoot = static_cast<int32_t>(0x800B0109);
    // Widened to unsigned long, the negative value gains leading F digits. The log must still
    // print only the low 8 hex digits.
    logFailedCall("CertGetCertificateChain", static_cast<unsigned long>(untrustedRoot));
    logIgnoredFailure("CertFreeCertificateChain", static_cast<unsigned long>(untrustedRoot));
    // logOutOfMemory writes its line and returns the out-of-memory code, so a caller can return
    // its result directly.
    EXPECT_EQ(logOutOfMemory(), TOLV_E_OUT_OF_MEMORY);
    EXPECT_TRUE(logged(" E Failed call to CryptAcquireContext; ret code is 0x80090016"));
    EXPECT_TRUE(logged(" ? Failed call to CertCloseStore; ret code is 0x00000005; ignored"));
    EXPECT_TRUE(logged(" E Failed call to " + std::string(64, 'N') + "; ret code is 0x00000001"));
    EXPECT_TRUE(logged(" E Failed call to CertGetCertificateChain; ret code is 0x800B0109"));
    EXPECT_TRUE(logged(" ? Failed call to CertFreeCertificateChain; ret code is 0x800B0109; ignored"));
    EXPECT_TRUE(logged(" E Out of memory"));
}

TEST_F(ControlLog, LogDirIsReadOnceAtLoadAndGetsItsSeparator) {
    setControlString("LogDir", (root_ / "other").string());
    // Until loadLogConfiguration runs, the folder loaded earlier stays in use.
    EXPECT_EQ(logConfiguration().folder, logFolder_.string() + "/");  // not re-read before load
    loadLogConfiguration();
    EXPECT_EQ(logConfiguration().folder, (root_ / "other").string() + "/");
    std::filesystem::create_directory(root_ / "other");
    logError("moved");
    EXPECT_TRUE(std::filesystem::exists(root_ / "other" / "TolvActiveX240305.log"));

    setControlString("LogDir", (root_ / "slashed").string() + "/");
    loadLogConfiguration();
    // A path that already ends in "/" gets no second one.
    EXPECT_EQ(logConfiguration().folder, (root_ / "slashed").string() + "/");
}

TEST_F(ControlLog, MissingKeyLeavesLevelZeroAndTheRootFolder) {
    setControlNumber("LogLevel", 2);
    ASSERT_TRUE(platform::registry::deleteKeyTree(platform::registry::Hive::LocalMachine, kControlKey));
    loadLogConfiguration();
    EXPECT_EQ(logConfiguration().level, 0);
    // With the whole control key gone, the level is 0 and the empty folder turns into "/".
    EXPECT_EQ(logConfiguration().folder, "/");
}

TEST_F(ControlLog, UnwritableFolderLosesTheLineQuietly) {
    setControlString("LogDir", (root_ / "missing" / "folder").string());
    loadLogConfiguration();
    logError("lost");  // must neither throw nor create anything
    // The missing folder is not created and the line is dropped.
    EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
}

TEST_F(ControlLog, LinesOfManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                logError(formatText("thread %d line %d %s", t, i, std::string(300, 'x').c_str()));
        });
    for (auto& thread : threads) thread.join();
    const auto lines = logLines();
    // 8 threads × 200 lines gives 1600 lines. Each must match the full shape, all 300 'x'
    // included, so a line cut short or mixed with another fails the regex.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex shape(R"(05/03/2024 14:07:09 - .{32} :  E thread \d line \d+ x{300})");
    for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, shape)) << line;
}

TEST_F(ControlLog, ModuleRemembersTheCardProviderUntilUnload) {
    rememberCardProvider("Card Vendor Provider");
    EXPECT_EQ(rememberedCardProvider(), "Card Vendor Provider");
    unloadControlModule();
    EXPECT_EQ(rememberedCardProvider(), "");
    // The locks stay usable across unload and load.
    loadControlModule();
    std::lock_guard lock(ocspLock());
    // While the OCSP lock is held, the payment dialog lock can still be taken. So they are
    // separate locks, and both still work after unload and load.
    EXPECT_TRUE(paymentDialogLock().try_lock());
    paymentDialogLock().unlock();
}

}  // namespace
}  // namespace epayment
