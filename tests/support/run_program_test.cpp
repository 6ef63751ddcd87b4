// The shared helper that runs a program: what goes in, what comes out, and the time bound.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace {

using test_support::ProgramRun;
using test_support::runCommand;
using test_support::RunOptions;
using test_support::runProgram;

TEST(RunProgram, SeparatesOutputErrorsAndExitCode) {
    struct Case {
        const char* command;
        bool merged;
        int status;
        std::string out, err;
    };
    // With merging on, "two" lands in out between the other two lines. err stays empty because its
    // pipe's write end is closed in the parent and nobody else holds it.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3", false, 3, "out\n", "err\n"},
        {"echo one; echo two >&2; echo three", true, 0, "one\ntwo\nthree\n", ""},
        {"printf 'no newline'", false, 0, "no newline", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunOptions options;
        options.errorsIntoOutput = c.merged;
        ProgramRun run = runCommand(c.command, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(run.timedOut);
    }
}

TEST(RunProgram, ArgumentsArriveUnsplitAndInputIsRead) {
    // "sh" becomes $0, so "$@" holds the last three arguments. Each one printed in brackets shows
    // the space kept inside one argument, the empty argument kept, and '*' not expanded; cat then
    // copies the input through.
    ProgramRun run = runProgram({"/bin/sh", "-c", "printf '[%s]' \"$@\"; cat", "sh", "two words", "", "*"},
                                {.input = std::string("line 1\nline 2\n")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "[two words][][*]line 1\nline 2\n");

    // Without input the program reads end of file at once.
    EXPECT_EQ(runCommand("cat; echo done").out, "done\n");
}

TEST(RunProgram, EnvironmentIsSetAndRemovedForTheProgramOnly) {
    ::setenv("QORDA_RUN_KEPT", "kept", 1);
    ::setenv("QORDA_RUN_REMOVED", "there", 1);
    RunOptions options;
    // One name is added and one inherited name removed. The removed one prints "unset" through the
    // ${...-unset} default.
    options.environment = {{"QORDA_RUN_SET", "new value"}, {"QORDA_RUN_REMOVED", std::nullopt}};
    ProgramRun run = runCommand("echo \"$QORDA_RUN_KEPT|$QORDA_RUN_SET|${QORDA_RUN_REMOVED-unset}\"", options);
    EXPECT_EQ(run.out, "kept|new value|unset\n");
    // The changes only shape the child's environment vector, so this process's own variables stay
    // as they were.
    EXPECT_STREQ(std::getenv("QORDA_RUN_REMOVED"), "there");
    EXPECT_EQ(std::getenv("QORDA_RUN_SET"), nullptr);
    ::unsetenv("QORDA_RUN_KEPT");
    ::unsetenv("QORDA_RUN_REMOVED");
}

TEST(RunProgram, LargeOutputAndUnreadInputDoNotStall) {
    // More than a pipe holds, on both streams, while the program ignores a large input.
    RunOptions options;
    // The shell never reads this input, so writes hit EAGAIN until the child exits and then fail
    // with EPIPE, which closes the input end.
    options.input = std::string(1 << 20, 'x');
    ProgramRun run = runCommand("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2", options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.size(), 300000u);
    EXPECT_EQ(run.err.size(), 200000u);
}

TEST(RunProgram, TimeLimitKillsAndSignalsAreReported) {
    RunOptions options;
    options.limit = std::chrono::milliseconds(300);
    // exec makes sleep the spawned process itself, so the SIGKILL hits it directly. The line
    // written before the deadline is still collected.
    ProgramRun slow = runCommand("echo started; exec sleep 30", options);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.status, -1);
    EXPECT_EQ(slow.signal, SIGKILL);
    EXPECT_EQ(slow.out, "started\n");

    // $$ is the shell itself, so it dies by SIGTERM; status stays -1 because it did not exit by
    // itself.
    ProgramRun killed = runCommand("kill -TERM $$");
    EXPECT_FALSE(killed.timedOut);
    EXPECT_EQ(killed.status, -1);
    EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(RunProgram, ChildrenLeftBehindDoNotHoldTheRun) {
    // The background sleep keeps the output pipe open; the run ends with the program itself.
    RunOptions options;
    options.limit = std::chrono::seconds(20);
    // The background sleep keeps the pipes open, but the run returns once the shell is reaped,
    // long before the 20 s limit.
    ProgramRun run = runCommand("sleep 5 & echo parent done", options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "parent done\n");
}

TEST(RunProgram, AProgramThatCannotStartThrows) {
    EXPECT_THROW(runProgram({"/no/such/program"}), std::runtime_error);
    // An empty argument list is rejected before any spawn is tried.
    EXPECT_THROW(runProgram({}), std::invalid_argument);
}

}  // namespace
