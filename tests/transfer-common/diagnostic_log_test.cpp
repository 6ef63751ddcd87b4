/*
 * Tests the diagnostic log in transfer::diag. This covers its line format and time stamps, the log
 * folder and file name taken from settings or the registry, and the markers for plain, answer and
 * debug lines. It also covers the byte dumps and HTTP trace filtered by bit masks, and the
 * messages of VLM_Utl_FileOpen with their retry on denied access. Most tests use
 * DiagnosticLogTest, which points the log into a scratch folder with debug mode on. They then read
 * the file back through logLines, which checks each time stamp and strips it.
 */
#include "transfer-common/diagnostic_log.h"

#include "platform/registry/registry.h"
#include "scratch_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace transfer {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace diag = transfer::diag;

// The log's lines with their time stamps checked and cut off ("<marker><message>"); an empty
// line stays empty.
std::vector<std::string> logLines(const std::string& text) {
    // Weekday, month, two-digit day, time and four-digit year followed by a space make exactly 25
    // characters. That is why the stamp is cut off below with substr(25).
    static const std::regex stamp(
        "^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} ");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // A last fragment with no CR LF fails the test and is left out of the result.
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        // Only an empty line skips the stamp check. Any other line must start with a stamp.
        if (!line.empty()) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            line = line.substr(25);
        }
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

class DiagnosticLogTest : public testing::ScratchEnvironment {
protected:
    void SetUp() override {
        ScratchEnvironment::SetUp();
        std::filesystem::create_directory(path("logs"));
        // Debug mode is on by default here, so tests that need it off switch it off themselves.
        diag::setLogFolder(path("logs").string(), "Upload.log");
        diag::setDebugMode(true);
    }
    void TearDown() override {
        // An empty folder means no log file, so later tests in the program write nothing into this
        // scratch folder.
        diag::setLogFolder("", "Upload.log");
        diag::setDebugMode(false);
        ScratchEnvironment::TearDown();
    }
    std::vector<std::string> lines() const { return logLines(readWhole(path("logs/Upload.log"))); }
};

TEST(DiagnosticLogFormat, StampIsUtcInTheFixedAsctimeForm) {
    // A zone other than UTC is set so the stamps prove that local time is ignored. tzset makes the
    // change take effect, and both are undone at the end.
    setenv("TZ", "America/New_York", 1);
    tzset();
    // The second argument is the marker written between the stamp's space and the message. The day
    // of the month always takes two digits.
    EXPECT_EQ(diag::formatLine(1478603706, ' ', "Start Bulkup"), "Tue Nov 08 11:15:06 2016  Start Bulkup\r\n");
    EXPECT_EQ(diag::formatLine(0, '#', "OK:0"), "Thu Jan 01 00:00:00 1970 #OK:0\r\n");
    // An empty message still gets its stamp and marker.
    EXPECT_EQ(diag::formatLine(1709251199, '!', ""), "Thu Feb 29 23:59:59 2024 !\r\n");
    unsetenv("TZ");
    tzset();
}

TEST_F(DiagnosticLogTest, LogFolderWithOrWithoutTrailingSeparatorGivesTheSameFile) {
    const std::string expected = path("logs").string() + "/Upload.log";
    for (const std::string& folder :
         {path("logs").string(), path("logs").string() + "/", path("logs").string() + "\\"}) {
        diag::setLogFolder(folder, "Upload.log");
        EXPECT_EQ(diag::logFilePath(), expected) << folder;
    }
    diag::setLogFolder("", "Upload.log");
    EXPECT_EQ(diag::logFilePath(), "");
    // Writing with no log file must neither fail nor create one.
    diag::writeLine("dropped");
    diag::setLogFolder("/", "Upload.log");
    EXPECT_EQ(diag::logFilePath(), "") << "an empty folder never means the root";
}

TEST_F(DiagnosticLogTest, MarkersDebugLinesAndEmptyLines) {
    diag::writeLine("plain");
    diag::writeLine("OK:0", true);
    diag::writeLine("both flags", true, true);
    diag::writeLine("debug flag", false, true);
    diag::writeDebug("Langue", "FR");
    diag::writeDebug("Start Bulkup");
    diag::writeLine(nullptr);
    diag::writeLine("");
    // A second flag gives '#' and a third alone gives '!'; when both are set, '#' wins. writeDebug
    // joins its two parts with ": ". A null text leaves a bare empty line with no stamp, while ""
    // gives a stamped line that holds only the plain marker.
    EXPECT_THAT(lines(),
                ElementsAre(" plain", "#OK:0", "#both flags", "!debug flag", "!Langue: FR", "!Start Bulkup", "", " "));
}

TEST_F(DiagnosticLogTest, WithDebugModeOffOnlyDebugLinesAreMissing) {
    diag::setDebugMode(false);
    diag::writeLine("plain");
    diag::writeDebug("traite token", "abc");
    diag::writeLine("answer", true);
    // Only writeDebug output disappears; '#' lines are still written with debug mode off.
    EXPECT_THAT(lines(), ElementsAre(" plain", "#answer"));
}

TEST_F(DiagnosticLogTest, ResultLinesOnlyForNonZeroCodes) {
    diag::logHttpResult("curl_easy_setopt:CURLOPT_URL", 0);
    diag::logHttpResult("curl_easy_setopt:CURLOPT_PROXY", 48);
    diag::logHttpResult(std::string(100, 'n').c_str(), -1);
    diag::logTransferResult(0);
    diag::logTransferResult(28);
    // A zero code writes nothing. The 100-character name is cut to 80, and two spaces come before
    // "returned".
    EXPECT_THAT(lines(),
                ElementsAre(" curl_easy_setopt:CURLOPT_PROXY  returned error code 48",
                            " " + std::string(80, 'n') + "  returned error code -1", " cURL returned error code 28"));
}

TEST_F(DiagnosticLogTest, TwoRunsAppendToTheSameFile) {
    using platform::registry::Hive;
    ASSERT_TRUE(
        platform::registry::setString(Hive::LocalMachine, "Software\\Orvalis", "LogDir", path("logs").string() + "/"));
    for (const char* run : {"first run", "second run"}) {
        // initialise takes the folder from LogDir (the trailing separator is accepted) and names
        // the file after the program. It leaves debug mode off when DebugMode is absent, even
        // though SetUp turned it on.
        diag::initialise(diag::Program::Download);
        EXPECT_EQ(diag::logFilePath(), path("logs/Download.log").string());
        EXPECT_FALSE(diag::debugMode());
        diag::writeLine(run);
        diag::writeDebug("not written");
    }
    // The second initialise appends to the file instead of truncating it.
    EXPECT_THAT(logLines(readWhole(path("logs/Download.log"))), ElementsAre(" first run", " second run"));
}

TEST_F(DiagnosticLogTest, RegistrySwitches) {
    using platform::registry::Hive;
    diag::initialise(diag::Program::Upload);
    // Without LogDir there is no log path and the curl trace bits are zero.
    EXPECT_EQ(diag::logFilePath(), "") << "no LogDir, no log";
    EXPECT_EQ(diag::curlTraceBits(), 0u);

    ASSERT_TRUE(
        platform::registry::setString(Hive::LocalMachine, "Software\\Orvalis", "LogDir", path("logs").string()));
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, "Software\\Orvalis", "DebugMode", 1));
    // The value is stored unchanged and read back by curlTraceBits.
    ASSERT_TRUE(platform::registry::setDword(Hive::LocalMachine, "Software\\Orvalis", "loglevelCurl", 0x1011));
    diag::initialise(diag::Program::Upload);
    EXPECT_EQ(diag::logFilePath(), path("logs/Upload.log").string());
    EXPECT_TRUE(diag::debugMode());
    EXPECT_EQ(diag::curlTraceBits(), 0x1011u);
}

// --- Dump and trace ----------------------------------------------------------------------------

std::vector<std::string> rowsOf(const std::string& bytes) {
    auto all = diag::dumpLines("t", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The first line of a dump is its title, so only the rows are kept.
    return std::vector<std::string>(all.begin() + 1, all.end());
}

TEST(DiagnosticLogDump, RowRules) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;
    };
    // Rows hold at most 64 bytes after a decimal offset padded to four digits. A CR LF ends a row
    // and is skipped but counted in the offsets: "HTTP/1.1 200 OK" is 15 bytes, so the next row
    // starts at 17. A CR LF right at the end adds no empty row, but one at offset 28 followed by
    // nothing else gives the row "0028:".
    const Case cases[] = {
        {"header block", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", {"0000:HTTP/1.1 200 OK", "0017:Server: x", "0028:"}},
        {"130 bytes",
         std::string(130, 'a'),
         {"0000:" + std::string(64, 'a'), "0064:" + std::string(64, 'a'), "0128:aa"}},
        {"bytes outside 0x20..0x7F", std::string("caf\xE9\x01\x7F\x80\tz"), {"0000:caf..\x7F..z"}},
        {"lone CR and LF", "a\rb\nc\n\rd", {"0000:a.b.c..d"}},
        {"CR LF right after a full row", std::string(64, 'x') + "\r\ny", {"0000:" + std::string(64, 'x'), "0066:y"}},
        {"CR LF as the row's last two bytes",
         std::string(62, 'x') + "\r\ny",
         {"0000:" + std::string(62, 'x'), "0064:y"}},
        {"row break at 64 then CR LF first",
         std::string(64, 'x') + "z\r\n",
         {"0000:" + std::string(64, 'x'), "0064:z"}},
        {"trailing CR alone", "ab\r", {"0000:ab."}},
        {"empty block", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(rowsOf(c.bytes), ElementsAreArray(c.rows)) << c.what;
    }
    const std::vector<std::string> long_rows = rowsOf(std::string(10050, 'q'));
    // 10050 bytes make 157 full rows of 64 plus one of 2. The last row starts at 157 × 64 = 10048,
    // which needs five digits.
    ASSERT_EQ(long_rows.size(), 158u);
    EXPECT_EQ(long_rows.back(), "10048:qq") << "offsets grow beyond four digits";
}

TEST(DiagnosticLogDump, TitleLine) {
    const unsigned char data[30] = {};
    // The title is followed by the length as ten decimal digits and as eight hex digits: 30
    // becomes 0000000030 and 0x0000001e.
    EXPECT_EQ(diag::dumpLines("<= Recv header", data, 30).front(), "<= Recv header, 0000000030 bytes (0x0000001e)");
    // A null title prints as NULL, and a zero length still gives a title line.
    EXPECT_EQ(diag::dumpLines(nullptr, data, 0).front(), "NULL, 0000000000 bytes (0x00000000)");
}

TEST_F(DiagnosticLogTest, DumpLinesAreDebugMarkedEvenWithoutDebugMode) {
    diag::setDebugMode(false);
    const std::string header = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n";
    diag::dump("<= Recv header", reinterpret_cast<const unsigned char*>(header.data()), header.size());
    // Dumps are written and marked '!' even with debug mode off.
    EXPECT_THAT(lines(), ElementsAre("!<= Recv header, 0000000030 bytes (0x0000001e)", "!0000:HTTP/1.1 200 OK",
                                     "!0017:Server: x", "!0028:"));
}

TEST_F(DiagnosticLogTest, TraceKindsAreSelectedByTheirBits) {
    struct Case {
        int kind;
        const char* title;
        uint32_t bit;
    };
    // The two directions of each kind share one bit.
    const Case cases[] = {
        {diag::kTraceHeaderIn, "<= Recv header", 0x10},      {diag::kTraceHeaderOut, "=> Send header", 0x10},
        {diag::kTraceDataIn, "<= Recv data", 0x100},         {diag::kTraceDataOut, "=> Send data", 0x100},
        {diag::kTraceSslDataIn, "<= Recv SSL data", 0x1000}, {diag::kTraceSslDataOut, "=> Send SSL data", 0x1000},
    };
    const std::string data = "ab";
    for (const Case& c : cases) {
        std::filesystem::remove(path("logs/Upload.log"));
        // 0x1111 minus a kind's bit still sets every other bit, which shows that no other bit
        // turns this kind on. httpTrace returns 0 either way.
        EXPECT_EQ(diag::httpTrace(c.kind, data.data(), data.size(), 0x1111 & ~c.bit), 0);
        EXPECT_THAT(lines(), IsEmpty()) << c.title << " without its bit";
        EXPECT_EQ(diag::httpTrace(c.kind, data.data(), data.size(), c.bit), 0);
        EXPECT_THAT(lines(), ElementsAre(std::string("!") + c.title + ", 0000000002 bytes (0x00000002)", "!0000:ab"));
    }
    std::filesystem::remove(path("logs/Upload.log"));
    // Kind 7 matches none of the constants, so it writes nothing even with every bit set.
    EXPECT_EQ(diag::httpTrace(7, data.data(), data.size(), 0xFFFFFFFF), 0);
    EXPECT_THAT(lines(), IsEmpty()) << "unknown kinds are ignored";
}

TEST_F(DiagnosticLogTest, InfoTextLosesItsLineEnds) {
    diag::setDebugMode(false);
    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {{"  Trying 127.0.0.1:443...\n", "!== Info:   Trying 127.0.0.1:443..."},
                          {"Connected\r\n", "!== Info: Connected"},
                          {"two\n\r\n\n", "!== Info: two"},
                          {"inner\nline", "!== Info: inner\nline"}};
    for (const Case& c : cases) {
        std::filesystem::remove(path("logs/Upload.log"));
        // Text is gated by bit 0x1 alone, and debug mode off does not stop it. Every trailing CR
        // and LF is removed while an inner newline stays.
        diag::httpTrace(diag::kTraceText, c.text.data(), c.text.size(), 0x1);
        // The text is compared after the 24 stamp characters, including the CR LF, so exactly one
        // line end closes each entry.
        EXPECT_EQ(readWhole(path("logs/Upload.log")).substr(24), std::string(" ") + c.line + "\r\n");
    }
    std::filesystem::remove(path("logs/Upload.log"));
    // Bit 0x10 does not turn on the text kind.
    diag::httpTrace(diag::kTraceText, "x\n", 2, 0x10);
    EXPECT_THAT(lines(), IsEmpty());
}

// --- Work files --------------------------------------------------------------------------------

TEST_F(DiagnosticLogTest, FileOpenRefusesAbsentArgumentsInTheProgramsSpelling) {
    // A null or empty name and a null or empty mask each give nullptr and one log line, without
    // trying to open anything.
    EXPECT_EQ(VLM_Utl_FileOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(VLM_Utl_FileOpen("", "rb"), nullptr);
    EXPECT_EQ(VLM_Utl_FileOpen(path("tmp/x").c_str(), nullptr), nullptr);
    EXPECT_THAT(lines(), ElementsAre(" VLM_Utl_FileOpen not allowed with empty FileName.",
                                     " VLM_Utl_FileOpen not allowed with empty FileName.",
                                     " VLM_Utl_FileOpen not allowed with empty Mask."));

    using platform::registry::Hive;
    ASSERT_TRUE(
        platform::registry::setString(Hive::LocalMachine, "Software\\Orvalis", "LogDir", path("logs").string()));
    diag::initialise(diag::Program::Download);
    EXPECT_EQ(VLM_Utl_FileOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(VLM_Utl_FileOpen(path("tmp/x").c_str(), ""), nullptr);
    // Under the Download program the same refusals are logged with the name spelled without the
    // underscore.
    EXPECT_THAT(logLines(readWhole(path("logs/Download.log"))),
                ElementsAre(" VLMUtl_FileOpen not allowed with empty FileName.",
                            " VLMUtl_FileOpen not allowed with empty Mask."));
    // Switches back to the Upload program used by the other tests.
    diag::initialise(diag::Program::Upload);
}

TEST_F(DiagnosticLogTest, FileOpenReportsAFailureWithItsErrorNumber) {
    const std::string missing = path("no-such-folder/answer.tmp").string();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(VLM_Utl_FileOpen(missing.c_str(), "wb"), nullptr);
    // A missing folder fails at once instead of being retried, and is logged with error number 2.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << "no retry";
    EXPECT_THAT(lines(), ElementsAre(" Could not get a  handle to " + missing + " file for wb , LastError =2."));

    FILE* file = VLM_Utl_FileOpen(path("tmp/answer.tmp").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // A successful open logs nothing, so the log still holds one line.
    EXPECT_EQ(lines().size(), 1u);

    // The system's error numbers as Windows has them: path not found, file exists.
    const std::string underFile = path("tmp/answer.tmp/inner.tmp").string();
    // A path that passes through a regular file gives 3, and "wx" on an existing file gives 80.
    EXPECT_EQ(VLM_Utl_FileOpen(underFile.c_str(), "rb"), nullptr);
    EXPECT_EQ(VLM_Utl_FileOpen(path("tmp/answer.tmp").c_str(), "wx"), nullptr);
    EXPECT_THAT(lines(), ElementsAre(" Could not get a  handle to " + missing + " file for wb , LastError =2.",
                                     " Could not get a  handle to " + underFile + " file for rb , LastError =3.",
                                     " Could not get a  handle to " + path("tmp/answer.tmp").string() +
                                         " file for wx , LastError =80."));
}

// Access denial needs a user that permissions apply to: as root, the opening runs in a child
// process that has given up root for the "nobody" user.
TEST_F(DiagnosticLogTest, FileOpenRetriesWhileAccessIsDenied) {
    // Opens the scratch folders to every user so the child can still reach them after giving up
    // root.
    for (const char* folder : {"", "logs", "tmp"}) ASSERT_EQ(chmod(path(folder).c_str(), 0777), 0);
    const std::string released = path("tmp/released.tmp").string();
    const std::string denied = path("tmp/denied.tmp").string();
    writeWhole(released, "chunk");
    writeWhole(denied, "chunk");
    // Mode 0 denies both files to any user but root, which is why the child drops root first.
    ASSERT_EQ(chmod(released.c_str(), 0), 0);
    ASSERT_EQ(chmod(denied.c_str(), 0), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child without running this program's exit handlers or gtest's teardown;
        // each exit code names one failed check.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        using clock = std::chrono::steady_clock;
        auto started = clock::now();
        FILE* file = VLM_Utl_FileOpen(released.c_str(), "rb");
        auto waited = clock::now() - started;
        if (!file) _exit(11);
        std::fclose(file);
        // The parent allows access after about 300 ms. The open must succeed no sooner than 950 ms
        // and no later than 2900 ms, so it keeps retrying past the denial and then waits.
        if (waited < std::chrono::milliseconds(950) || waited > std::chrono::milliseconds(2900)) _exit(12);
        started = clock::now();
        file = VLM_Utl_FileOpen(denied.c_str(), "rb");
        waited = clock::now() - started;
        if (file) _exit(13);
        // A file that stays denied must not be given up on before about 3 seconds.
        if (waited < std::chrono::milliseconds(2950)) _exit(14);
        _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Makes the first file readable while the child is still retrying.
    chmod(released.c_str(), 0644);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 cannot drop root, 11 not opened after the denial ended, 12 wrong wait, "
                                         "13 opened although denied, 14 gave up too early";
    // The released file leaves no log line even though it was denied at first; only the file that
    // stays denied is logged, with number 5.
    EXPECT_THAT(lines(), ElementsAre(" Could not get a  handle to " + denied + " file for rb , LastError =5."))
        << "ERROR_ACCESS_DENIED";
}

}  // namespace
}  // namespace transfer
