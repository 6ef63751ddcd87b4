// qorda-page --window: the page window's life (top level, event loop, close), its buttons, and
// the scripted presses of a headless run; the page without a window stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes; a missing file, such as an unwritten journal, gives an empty
// string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PageWindow : public ::testing::Test {
protected:
    // TMPDIR is pointed into each test's root, so the system folder is captured once in a static
    // before the first change. Without that, later tests would build their root inside an earlier,
    // deleted one.
    void SetUp() override {
        // The system's temporary folder as the program found it (TMPDIR is pointed below it).
        static const fs::path systemTemp = fs::temp_directory_path();
        // mkdtemp replaces the Xs in place, which std::string::data allows since C++17.
        std::string base = systemTemp / "qorda-host-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        for (const char* sub : {"machine", "user", "tmp", "drive"}) fs::create_directories(root_ / sub);
        ::setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("QORDA_UI_JOURNAL", (root_ / "journal").c_str(), 1);
        ::setenv("QORDA_UI_SCRIPT", (root_ / "script").c_str(), 1);
        // A one-line mount table listing the drive folder as the only mounted disk.
        std::ofstream(root_ / "mounts") << "/dev/qorda-test-disk " << (root_ / "drive").string() << " ext4 rw 0 0\n";
        ::setenv("QORDA_MOUNT_TABLE", (root_ / "mounts").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");  // the host picks the offscreen platform by itself
        // The folder picker module must be registered into the private machine folder before any
        // page can create it.
        const auto registered = test_support::runProgram(
            {std::string(QORDA_BIN_DIR) + "/qorda-regsvr", std::string(QORDA_BIN_DIR) + "/libDirpicker.so"});
        ASSERT_EQ(registered.status, 0) << registered.err;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Writes the UI script (empty unless given) and the page, then runs the page runner, with
    // --window when asked, and stops it after 30 seconds.
    test_support::ProgramRun page(const std::string& script, bool window, const std::string& uiScript = "") {
        std::ofstream(root_ / "script") << uiScript;
        std::ofstream(root_ / "page.js") << script;
        std::vector<std::string> command = {std::string(QORDA_BIN_DIR) + "/qorda-page"};
        if (window) command.push_back("--window");
        command.push_back((root_ / "page.js").string());
        return test_support::runProgram(command, {.limit = std::chrono::seconds(30)});
    }
    std::string journal() const { return readText(root_ / "journal"); }

    fs::path root_;
};

constexpr const char* kPlacedPicker =
    "var c = new ActiveXObject('DIRPICKER.DirpickerCtrl.1');\n"
    "page.place(c, 0, 0, 200, 200);\n";

TEST_F(PageWindow, TopLevelRunsThenTheLoopUntilAButtonClosesThePage) {
    // UI presses: Again twice, an unknown name, Done (which closes the page), and a last Again
    // that must stay unread.
    const auto r = page(std::string(kPlacedPicker) +
                            "var presses = 0;\n"
                            "page.button('Again', function () { presses++; print('again', presses); });\n"
                            "page.button('Done', function () { print('done after', presses); page.close(); });\n"
                            "print('top level ran');\n",
                        true, "Again\nAgain\nNoSuchButton\nDone\nAgain\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "top level ran\nagain 1\nagain 2\ndone after 2\n");
    // A press that names no button is journaled as unknown, and the run goes on.
    EXPECT_NE(journal().find("press\tpage\tNoSuchButton\t0x0\tunknown\n"), std::string::npos) << journal();
    EXPECT_EQ(readText(root_ / "script"), "Again\n") << "nothing is read after the page closed";
}

TEST_F(PageWindow, HeadlessPageWithItsScriptSpentClosesItself) {
    // No UI script is given, so the headless loop runs out of presses at once and closes the page
    // without ever pressing Never.
    const auto r = page(std::string(kPlacedPicker) + "page.button('Never', function () { print('pressed'); });\n",
                        true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(journal().find("script exhausted: page closed"), std::string::npos) << journal();
}

TEST_F(PageWindow, CloseInTheTopLevelEndsThePageWithoutALoop) {
    // Closing during the top level skips the loop, so the UI script is left whole.
    const auto r = page(std::string(kPlacedPicker) + "page.close(); print('closed');\n", true, "Never\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "closed\n");
    EXPECT_EQ(readText(root_ / "script"), "Never\n");
}

// Each case must end with status 1 and its message on stderr: an exception in a button handler,
// placing something that is not a control, a negative size, and a button given no function.
TEST_F(PageWindow, ErrorsEndThePageWithStatusOne) {
    struct Case {
        std::string script;
        std::string uiScript;
        std::string message;
    } cases[] = {
        {std::string(kPlacedPicker) + "page.button('Fail', function () { throw new Error('button broke'); });\n",
         "Fail\n", "button broke"},
        {"page.place({}, 0, 0, 10, 10);\n", "", "the first argument is a control"},
        {"var c = new ActiveXObject('DIRPICKER.DirpickerCtrl.1');\npage.place(c, 0, 0, -5, 10);\n", "",
         "cannot be negative"},
        {"page.button('No function');\n", "", "TypeError"},
    };
    for (const Case& c : cases) {
        const auto r = page(c.script, true, c.uiScript);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
    }
}

TEST_F(PageWindow, WithoutWindowThereIsNoPageObject) {
    // Without --window the global page is not defined at all.
    const auto r = page("print(typeof page);\n", false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "undefined\n");
}

}  // namespace
