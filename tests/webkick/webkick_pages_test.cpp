// The browser starter driven by a page: the page host runs as a child process (the control ends
// it), with the "htmlfile" open command registered as a small script of the test that records
// the arguments it was started with.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;

constexpr const char* kCommandKey = "htmlfile\\shell\\open\\command";

std::string binary(const std::string& name) { return std::string(QORDA_BIN_DIR) + "/" + name; }

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class WebkickPages : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorda-webkick-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* sub : {"machine", "user", "tmp", "run", "path"}) fs::create_directories(root_ / sub);
        for (const char* name : {"QORDA_MACHINE_DIR", "QORDA_USER_DIR", "TMPDIR", "XDG_RUNTIME_DIR", "PATH"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("QORDA_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("QORDA_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ASSERT_EQ(run(binary("qorda-regsvr") + " " + binary("libWebkickActiveX.so")).status, 0);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static test_support::ProgramRun run(const std::string& commandLine) {
        return test_support::runCommand(commandLine);
    }

    // A page that prints, asks for the browser, and would print again if its host lived on.
    test_support::ProgramRun page(const std::string& url) {
        const fs::path script = root_ / "page.js";
        std::string literal = "\"";
        for (char c : url) {
            if (c == '"' || c == '\\') literal += '\\';
            literal += c;
        }
        literal += "\"";
        writeText(script,
                  "var kick = new ActiveXObject(\"WEBKICKACTIVEX.WebkickActiveXCtrl.1\");\n"
                  "print('before');\n"
                  "kick.StartBrowser(" +
                      literal +
                      ");\n"
                      "print('after');\n");
        return run(binary("qorda-page") + " " + script.string());
    }

    // A browser stand-in: records how many arguments it got and each of them, one per line.
    fs::path browser(const fs::path& path) {
        writeText(path, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                            record().string() + ".new\"\nmv \"" + record().string() + ".new\" \"" + record().string() +
                            "\"\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    fs::path record() const { return root_ / "browser-record"; }

    // What the stand-in recorded; it runs on its own, so the test waits for it.
    std::optional<std::string> recorded() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(record())) return readText(record());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    fs::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WebkickPages, StartsTheRegisteredCommandWithTheUrlAndEndsItsHost) {
    // As a Windows installation registers its browser: the program and a "%1" placeholder.
    const fs::path script = browser(root_ / "browser.sh");
    ASSERT_EQ(run(binary("qorda-setup") + " --browser-command '" + script.string() + " %1'").status, 0);

    struct Case {
        std::string url;
    };
    const Case cases[] = {
        {"https://bank.example/continue?session=42&lang=FR"},
        {"https://bank.example/a page with \"quotes\" and  two blanks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        fs::remove(record());
        test_support::ProgramRun r = page(c.url);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "before\n");
        // The placeholder is not replaced; the rest of the command line arrives as one argument.
        EXPECT_EQ(recorded(), "1\n%1 " + c.url + "\n");
    }
}

TEST_F(WebkickPages, EndsItsHostAlsoWithoutABrowser) {
    struct Case {
        const char* name;
        std::optional<std::string> command;
    };
    const Case cases[] = {
        {"no command registered", std::nullopt},
        {"a command that cannot start", (root_ / "no-such-browser").string() + " %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reg::deleteKeyTree(reg::Hive::ClassesRoot, "htmlfile");
        if (c.command) {
            ASSERT_TRUE(reg::setString(reg::Hive::ClassesRoot, kCommandKey, "", *c.command));
        }
        test_support::ProgramRun r = page("https://bank.example/");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "before\n");
    }
}

TEST_F(WebkickPages, SetUpRegistersTheWorkstationsBrowserOpener) {
    // The opener found in PATH, as xdg-open is on a desktop.
    const fs::path opener = browser(root_ / "path" / "xdg-open");
    ::setenv("PATH", ((root_ / "path").string() + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_EQ(run(binary("qorda-setup")).status, 0);
    EXPECT_EQ(reg::getString(reg::Hive::ClassesRoot, kCommandKey, ""), opener.string());

    // Opened through it, the URL is the opener's only argument.
    test_support::ProgramRun r = page("https://bank.example/next?a=1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(recorded(), "1\nhttps://bank.example/next?a=1\n");
}

TEST(QordaSetup, HelpAndWrongUsage) {
    const std::string help = binary("qorda-setup") + " --help >/dev/null";
    EXPECT_EQ(std::system(help.c_str()), 0);
    const int wrong = std::system((binary("qorda-setup") + " --environment 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(wrong) && WEXITSTATUS(wrong) == 2);
}

}  // namespace
