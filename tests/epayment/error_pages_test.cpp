/*
 * Checks the pages opened for the user. The wrong-time page is filled from a local template and
 * written into the log folder. Every other page opens ErrUrl filled with the page's name. The
 * fixture registers a recording script as the browser in the App Paths default value. waitForFile
 * returns the argument the script got, so each test sees what the browser was asked to open.
 * showErrorPage reads ErrUrl and LogDir at call time, and parseMessage opens the wrong-time page
 * unless told to skip it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "epayment/configuration.h"
#include "epayment/error_pages.h"
#include "epayment/message.h"
#include "epayment/return_codes.h"
#include "message_builder.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "test_environment.h"

namespace epayment {
namespace {

using namespace std::chrono;
using platform::registry::Hive;

constexpr const char* kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

class ErrorPages : public test::EPaymentTest {
protected:
    void SetUp() override {
        test::EPaymentTest::SetUp();
        // The script's record file appears only once the script has been started, and it holds the
        // argument it was given.
        browserRecord_ = makeRecordingScript(root_ / "browser");
        ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kAppPathsKey, "", (root_ / "browser").string()));
    }

    std::filesystem::path browserRecord_;
};

TEST(WrongTimeTemplate, EveryPlaceholderIsReplacedAndTheLengthKept) {
    std::tm utc{};
    utc.tm_mday = 5;
    utc.tm_mon = 2;
    utc.tm_year = 124;
    utc.tm_hour = 4;
    utc.tm_min = 7;
    const std::string page = "<p>DD/MM/YYYY HH:MM</p><p>DD/MM/YYYY HH:MM</p>DD/MM/YYYY";
    const std::string filled = fillWrongTimeTemplate(page, utc);
    // Each full "DD/MM/YYYY HH:MM" becomes the date, with hour and minute right-aligned in two
    // columns as " 4: 7". Both texts are 16 characters, so the page length is unchanged. A lone
    // date placeholder with no time is left alone.
    EXPECT_EQ(filled, "<p>05/03/2024  4: 7</p><p>05/03/2024  4: 7</p>DD/MM/YYYY");
    EXPECT_EQ(filled.size(), page.size());
}

TEST(WrongTimeTemplate, AddressToLocalPath) {
    const std::string programFolder = platform::process::currentProgramFolder();
    struct Case {
        std::string address;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///srv/pages/WrongTime.html", "/srv/pages/WrongTime.html"},
        {"\"FILE:///srv/pages/WrongTime.html\"", "/srv/pages/WrongTime.html"},
        {"/srv/pages/WrongTime", "/srv/pages/WrongTime"},
        {"WrongTime.html", programFolder + "WrongTime.html"},
        {"https://bank.example/WrongTime", std::nullopt},
        {"\"\"", std::nullopt},
        {"/" + std::string(300, 'p'), "/" + std::string(255, 'p')},
    };
    for (const auto& c : cases) EXPECT_EQ(wrongTimeTemplatePath(c.address), c.path) << c.address;
}

TEST_F(ErrorPages, WrongTimeFillsTheTemplateIntoTheLogFolderAndOpensIt) {
    writeFile(root_ / "pages" / "WrongTime.html", "<h1>Clock</h1>\nDD/MM/YYYY HH:MM and again DD/MM/YYYY HH:MM\n");
    setControlString("ErrUrl", "\"file://" + (root_ / "pages").string() + "/%s.html\"");
    // fixedNow is 14:07 UTC, so seven hours later prints as "21: 7".
    showErrorPage(kWrongTimePage, test::fixedNow() + hours(7));  // 21:07 UTC
    const auto written = logFolder_ / "WrongTime.html";
    EXPECT_EQ(waitForFile(browserRecord_), "file://" + written.string());
    EXPECT_EQ(readFile(written), "<h1>Clock</h1>\n05/03/2024 21: 7 and again 05/03/2024 21: 7\n");
}

TEST_F(ErrorPages, WrongTimeReplacesAnOlderPageAndReadsLogDirAgain) {
    writeFile(root_ / "pages" / "WrongTime.html", "DD/MM/YYYY HH:MM");
    setControlString("ErrUrl", "file://" + (root_ / "pages").string() + "/%s.html");
    const auto laterFolder = root_ / "later-logs";
    std::filesystem::create_directory(laterFolder);
    setControlString("LogDir", laterFolder.string());  // not reloaded into the log
    writeFile(laterFolder / "WrongTime.html", "an older, longer page from another day");
    showErrorPage(kWrongTimePage, test::fixedNow());
    // The log keeps its loaded folder, yet the page goes to the new LogDir, which is read again
    // when the page is shown.
    EXPECT_EQ(waitForFile(browserRecord_), "file://" + (laterFolder / "WrongTime.html").string());
    // The older, longer file is replaced whole, so none of its tail remains.
    EXPECT_EQ(readFile(laterFolder / "WrongTime.html"), "05/03/2024 14: 7");
}

TEST_F(ErrorPages, WrongTimeWithoutUsableTemplateShowsNothing) {
    writeFile(root_ / "pages" / "Empty.html", "");
    for (const std::string& address :
         {std::string("https://bank.example/%s"), "file://" + (root_ / "pages").string() + "/Missing%s.html",
          "file://" + (root_ / "pages").string() + "/Empty.html"}) {
        setControlString("ErrUrl", address);
        // Each address fails (not a file address, a missing template, an empty template), and each
        // failure logs one line.
        showErrorPage(kWrongTimePage, test::fixedNow());
    }
    EXPECT_FALSE(std::filesystem::exists(logFolder_ / "WrongTime.html"));
    // Waiting gives any browser that was started time to leave its record before the check.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(browserRecord_));
    EXPECT_EQ(logLines().size(), 3u);
}

TEST_F(ErrorPages, OtherPagesOpenErrUrlFilledWithTheirName) {
    // With no ErrUrl the template is "%s", so the browser gets the bare page name.
    showErrorPage(kWrongCaPage);  // no "ErrUrl": the bare name
    EXPECT_EQ(waitForFile(browserRecord_), "WrongCA");
    std::filesystem::remove(browserRecord_);

    setControlString("ErrUrl", "https://bank.example/errors/%s.html?lang=fr");
    showErrorPage(kCommErrPage);
    EXPECT_EQ(waitForFile(browserRecord_), "https://bank.example/errors/CommErr.html?lang=fr");
}

TEST_F(ErrorPages, BrowserPathWithBlanksIsQuoted) {
    const auto folder = root_ / "Program Files" / "Browser";
    std::filesystem::create_directories(folder);
    const auto record = makeRecordingScript(folder / "browser");
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kAppPathsKey, "", (folder / "browser").string()));
    // A browser path with blanks is quoted so it stays one word on the command line. The argument
    // follows unquoted.
    EXPECT_EQ(browserCommandLine("x y"), "\"" + (folder / "browser").string() + "\" x y");
    ASSERT_TRUE(startBrowser("https://bank.example/a page"));
    EXPECT_EQ(waitForFile(record), "https://bank.example/a page");
}

TEST_F(ErrorPages, WithoutRegisteredBrowserTheDesktopOpenerIsUsed) {
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kAppPathsKey, "", ""));
    // An empty App Paths value falls back to xdg-open.
    EXPECT_EQ(browserCommandLine("file:///x.html"), "xdg-open file:///x.html");
    const auto bin = root_ / "bin";
    std::filesystem::create_directory(bin);
    const auto record = makeRecordingScript(bin / "xdg-open");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    const bool started = startBrowser("https://bank.example/help");
    // PATH is restored before the ASSERT, so an early return cannot leave it changed.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    EXPECT_EQ(waitForFile(record), "https://bank.example/help");
}

TEST_F(ErrorPages, BrowserThatCannotStartIsLogged) {
    ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, kAppPathsKey, "", (root_ / "no-browser").string()));
    EXPECT_FALSE(startBrowser("WrongCA"));
    // The failed start is logged with return code 2.
    EXPECT_TRUE(logged(" E Failed call to CreateProcess; ret code is 0x00000002"));
}

TEST_F(ErrorPages, MessageOutsideItsWindowOpensTheWrongTimePageOnlyWhenAsked) {
    writeFile(root_ / "pages" / "WrongTime.html", "now: DD/MM/YYYY HH:MM");
    setControlString("ErrUrl", "file://" + (root_ / "pages").string() + "/%s.html");
    builder::MessageFields fields = builder::sampleMessage(1, test::fixedNow());
    fields.notAfter = builder::timestampAt(test::fixedNow() - minutes(1));
    const builder::Bytes bytes = builder::buildMessage(fields);
    EPaymentMessage message;

    // WrongTimePage::Skip still reports wrong time but writes and opens no page.
    EXPECT_EQ(parseMessage(ByteView(bytes.data(), bytes.size()), test::fixedNow(), message, WrongTimePage::Skip),
              TOLV_E_WRONG_TIME);
    EXPECT_FALSE(std::filesystem::exists(logFolder_ / "WrongTime.html"));

    EXPECT_EQ(parseMessage(ByteView(bytes.data(), bytes.size()), test::fixedNow(), message), TOLV_E_WRONG_TIME);
    EXPECT_EQ(waitForFile(browserRecord_), "file://" + (logFolder_ / "WrongTime.html").string());
    EXPECT_EQ(readFile(logFolder_ / "WrongTime.html"), "now: 05/03/2024 14: 7");
}

TEST(WrongTimeShippedPage, CarriesThePlaceholder) {
    const std::string page = test::EPaymentTest::readFile(std::filesystem::path(QORDA_BIN_DIR) / "WrongTime.html");
    // The installed page must contain the placeholder, or nothing in it would be filled.
    EXPECT_NE(page.find(kWrongTimePlaceholder), std::string::npos);
}

}  // namespace
}  // namespace epayment
