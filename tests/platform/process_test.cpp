/*
 * Starts programs through platform::process and checks what they received by running the probe
 * program at QORDA_ARGS_PROBE. The probe records its arguments and its open descriptors above 2 in
 * the file named by QORDA_PROBE_OUT. startProcess takes a single command line, finds the program
 * at its front and passes the rest as one argument; failures report Windows error numbers. A
 * ProgramFile holds a program open, so the start runs the checked content even when the path is
 * replaced afterwards. Each record is read once the child has exited, then removed so the next
 * start writes a fresh one.
 */
#include "platform/process/process.h"
#include "platform_test_env.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using platform::process::startProcess;
using platform_test::PlatformTest;

class ProcessStartTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        out_ = path("probe.out");
        // The probe started by each test inherits this variable and writes its record there.
        setEnv("QORDA_PROBE_OUT", out_);
    }

    // What the probe program recorded: its arguments, and after "fds:" its extra descriptors.
    std::pair<std::vector<std::string>, std::string> probeRecord(pid_t pid) {
        // Waiting first matters: the probe renames its record into place only when it is done, so
        // the file is read whole after the exit.
        EXPECT_EQ(platform_test::waitChild(pid), 0);
        EXPECT_TRUE(std::filesystem::exists(out_));
        std::string text = platform_test::readFile(out_);
        std::filesystem::remove(out_);
        // rfind takes the last "fds:", so an argument that itself contains "fds:" still counts as
        // an argument. Each argument ends with a NUL. The text after "fds:" lists descriptor
        // numbers, each preceded by a blank, or is "" when there are none.
        size_t fds = text.rfind("fds:");
        std::vector<std::string> args;
        for (size_t pos = 0; pos < fds;) {
            size_t nul = text.find('\0', pos);
            args.push_back(text.substr(pos, nul - pos));
            pos = nul + 1;
        }
        return {args, fds == std::string::npos ? "" : text.substr(fds + 4)};
    }

    std::string out_;
};

TEST_F(ProcessStartTest, EverythingAfterTheFirstBlankIsOneArgument) {
    struct Case {
        std::string tail;
        std::vector<std::string> args;
    };
    // Only the first blank after the program separates it from the rest. The rest is passed as one
    // argument exactly as written, quotes, backslash, tab and further blanks included. An empty
    // rest gives no argument: " " gives none, and "  x" gives " x".
    const Case cases[] = {
        {"", {}},
        {" ", {}},
        {" token", {"token"}},
        {" \"a b\"  'c' \\d\t", {"\"a b\"  'c' \\d\t"}},
        {"  leading blank kept", {" leading blank kept"}},
    };
    for (const auto& c : cases) {
        auto started = startProcess(QORDA_ARGS_PROBE + c.tail);
        ASSERT_TRUE(started.started) << started.error;
        EXPECT_GT(started.pid, 0);
        EXPECT_EQ(probeRecord(started.pid).first, c.args) << "tail [" << c.tail << "]";
    }
}

TEST_F(ProcessStartTest, AProgramInAFolderWithBlanksStartsWithTheRestAsItsArgument) {
    std::filesystem::create_directories(path("Orvalis Bank/sub dir"));
    std::string program = path("Orvalis Bank/sub dir/probe");
    // The copy sits in a folder whose path has blanks, so splitting at the first blank alone would
    // name no program.
    std::filesystem::copy_file(QORDA_ARGS_PROBE, program);
    auto started = startProcess(program + " \"a token\"");
    ASSERT_TRUE(started.started) << started.error;
    EXPECT_EQ(probeRecord(started.pid).first, std::vector<std::string>{"\"a token\""});

    // A path that names nothing is still refused as missing; the shortest prefix that names a file
    // wins, as it does on Windows.
    EXPECT_EQ(startProcess(path("Orvalis Bank/missing") + " x").error, 2u);
    // A file now sits at "<root>/Orvalis", the first prefix of the command line ending before a
    // blank. It is no program, so the start fails even though the full path names the probe.
    platform_test::writeFile(path("Orvalis"), "not the program\n");
    EXPECT_FALSE(startProcess(program + " x").started);
}

TEST_F(ProcessStartTest, ChildInheritsNoDescriptorOfTheParent) {
    // The descriptor is opened without O_CLOEXEC and closed only after the start, so only
    // startProcess itself can keep it from the child.
    int leaky = ::open(path("held-open").c_str(), O_WRONLY | O_CREAT, 0600);  // no O_CLOEXEC
    ASSERT_GE(leaky, 3);
    auto started = startProcess(std::string(QORDA_ARGS_PROBE) + " x");
    ::close(leaky);
    ASSERT_TRUE(started.started);
    // An empty list after "fds:" means the child had no descriptor above 2.
    EXPECT_EQ(probeRecord(started.pid).second, "");
}

TEST_F(ProcessStartTest, FailuresGiveWindowsErrorNumbers) {
    platform_test::writeFile(path("not-executable"), "#!/bin/sh\n");
    ::chmod(path("not-executable").c_str(), 0644);
    platform_test::writeFile(path("garbage"), "this is no program\n");
    ::chmod(path("garbage").c_str(), 0755);
    struct Case {
        std::string commandLine;
        unsigned long error;
    };
    // The numbers expected: 2 for a missing file, 3 for a missing folder on the path, 193 for a
    // file that is no runnable program, and 5 for a folder or a file without execute permission.
    // An empty line and a bare name found nowhere both give 2.
    std::vector<Case> cases = {
        {path("missing-program") + " token", 2},
        {path("missing-folder/program") + " token", 3},
        {path("garbage"), 193},
        {path("tmp") + " token", 5},
        {"", 2},
        {"qorda-no-such-program-anywhere x", 2},
    };
    // The missing-permission case is added only when the test does not run as root.
    if (::geteuid() != 0) cases.push_back({path("not-executable") + " x", 5});
    for (const auto& c : cases) {
        auto started = startProcess(c.commandLine);
        EXPECT_FALSE(started.started) << c.commandLine;
        EXPECT_EQ(started.error, c.error) << c.commandLine;
    }
}

TEST_F(ProcessStartTest, AHeldProgramStartsEvenWhenAnotherFileTakesItsPath) {
    const std::string program = path("probe");
    std::filesystem::copy_file(QORDA_ARGS_PROBE, program);
    // The program is opened here; contentPath names the held content, which reads back the same
    // bytes as the file at the path.
    platform::process::ProgramFile held(program);
    ASSERT_TRUE(held.isOpen());
    EXPECT_EQ(platform_test::readFile(held.contentPath()), platform_test::readFile(program));

    // Swapped after the check: the path now names a program that fails at once.
    platform_test::writeFile(path("swapped"), "#!/bin/sh\nexit 9\n");
    ::chmod(path("swapped").c_str(), 0755);
    // The rename puts a script that exits with 9 at the path. If startProcess ran the path, the
    // probe would write no record and waitChild would give 9.
    std::filesystem::rename(path("swapped"), program);

    auto started = startProcess(held, program + " \"a token\"");
    ASSERT_TRUE(started.started) << started.error;
    const auto [args, fds] = probeRecord(started.pid);  // the probe ran, not the swapped file
    EXPECT_EQ(args, std::vector<std::string>{"\"a token\""});
    EXPECT_EQ(fds, "") << "neither the program's descriptor nor any other reaches the child";
}

TEST_F(ProcessStartTest, AHeldProgramThatCannotRunGivesAWindowsError) {
    platform_test::writeFile(path("garbage"), "this is no program\n");
    ::chmod(path("garbage").c_str(), 0755);
    platform::process::ProgramFile garbage(path("garbage"));
    // A held file that cannot run gives 193, the same as a path started directly.
    auto started = startProcess(garbage, path("garbage") + " x");
    EXPECT_FALSE(started.started);
    EXPECT_EQ(started.error, 193u);

    platform::process::ProgramFile missing(path("missing"));
    // A ProgramFile for a missing path is not open and has an empty contentPath, and starting it
    // gives 2.
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.contentPath(), "");
    EXPECT_EQ(startProcess(missing, path("missing") + " x").error, 2u);
}

TEST_F(ProcessStartTest, CurrentProgramIsThisTestProgram) {
    std::string program = platform::process::currentProgramPath();
    EXPECT_TRUE(program.ends_with("/platform_core_test")) << program;
    // currentProgramFolder ends with "/", since the file name is appended to it directly.
    EXPECT_EQ(platform::process::currentProgramFolder() + "platform_core_test", program);
}

}  // namespace
