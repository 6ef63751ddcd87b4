// qorda-page --window: the page window's life (top level, event loop, close), its buttons, and
// the scripted presses of a headless run; the page without a window stays as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

class PageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The system's temporary folder as the program found it (TMPDIR is pointed below it).
        static const fs::path systemTemp = fs::temp_directory_path();
        std::string base = systemTemp / "qorda-host-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        root_ = base;
        for (const char* sub : {"machine", "user", "tmp", "drive"}) fs::create_directories(root_ / sub);
        ::setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("QORDA_UI_JOURNAL", (root_ / "journal").c_str(), 1);
        ::setenv("QORDA_UI_SCRIPT", (root_ / "script").c_str(), 1);
        std::ofstream(root_ / "mounts") << "/dev/qorda-test-disk " << (root_ / "drive").string() << " ext4 rw 0 0\n";
        ::setenv("QORDA_MOUNT_TABLE", (root_ / "mounts").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");  // the host picks the offscreen platform by itself
        ASSERT_EQ(std::system((std::string(QORDA_BIN_DIR) + "/qorda-regsvr " + QORDA_BIN_DIR + "/libDirpicker.so >/dev/null").c_str()), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    RunResult page(const std::string& script, const std::string& options, const std::string& uiScript = "") {
        std::ofstream(root_ / "script") << uiScript;
        std::ofstream(root_ / "page.js") << script;
        const std::string command = std::string(QORDA_BIN_DIR) + "/qorda-page " + options + " " + (root_ / "page.js").string() +
                                    " >" + (root_ / "out").string() + " 2>" + (root_ / "err").string();
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(root_ / "out"), readText(root_ / "err")};
    }
    std::string journal() const { return readText(root_ / "journal"); }

    fs::path root_;
};

constexpr const char* kPlacedPicker =
    "var c = new ActiveXObject('DIRPICKER.DirpickerCtrl.1');\n"
    "page.place(c, 0, 0, 200, 200);\n";

TEST_F(PageWindow, TopLevelRunsThenTheLoopUntilAButtonClosesThePage) {
    const RunResult r = page(std::string(kPlacedPicker) +
                                 "var presses = 0;\n"
                                 "page.button('Again', function () { presses++; print('again', presses); });\n"
                                 "page.button('Done', function () { print('done after', presses); page.close(); });\n"
                                 "print('top level ran');\n",
                             "--window", "Again\nAgain\nNoSuchButton\nDone\nAgain\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "top level ran\nagain 1\nagain 2\ndone after 2\n");
    EXPECT_NE(journal().find("not found: NoSuchButton"), std::string::npos) << journal();
    EXPECT_EQ(readText(root_ / "script"), "Again\n") << "nothing is read after the page closed";
}

TEST_F(PageWindow, HeadlessPageWithItsScriptSpentClosesItself) {
    const RunResult r = page(std::string(kPlacedPicker) + "page.button('Never', function () { print('pressed'); });\n",
                             "--window");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(journal().find("script exhausted: page closed"), std::string::npos) << journal();
}

TEST_F(PageWindow, CloseInTheTopLevelEndsThePageWithoutALoop) {
    const RunResult r = page(std::string(kPlacedPicker) + "page.close(); print('closed');\n", "--window", "Never\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "closed\n");
    EXPECT_EQ(readText(root_ / "script"), "Never\n");
}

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
        const RunResult r = page(c.script, "--window", c.uiScript);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
    }
}

TEST_F(PageWindow, WithoutWindowThereIsNoPageObject) {
    const RunResult r = page("print(typeof page);\n", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "undefined\n");
}

}  // namespace
