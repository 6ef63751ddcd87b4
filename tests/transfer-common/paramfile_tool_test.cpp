// The support tool, run as a program against a parameter file in a scratch temporary folder.
#include "scratch_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace transfer {
namespace {

using ::testing::HasSubstr;

// Result of one tool run. exitCode stays -1 when the pipe cannot be opened or the tool does not
// end through a normal exit.
struct ToolRun {
    int exitCode;
    std::string output;
};

ToolRun runTool(const std::string& arguments) {
    // QORDA_BIN_DIR comes from the build. The arguments reach the shell unquoted, so a test that
    // passes paths with blanks quotes them itself. "2>&1" folds stderr into the captured output,
    // which is where the usage and error texts are checked.
    const std::string command = std::string(QORDA_BIN_DIR) + "/qorda-paramfile " + arguments + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads until fread gives 0, at end of output or on error. Each piece is appended with its
    // real length, so no terminator is needed.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = pclose(pipe);
    // A tool killed by a signal reports -1, the same as a pipe that could not be opened.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ParamfileToolTest : public testing::ScratchEnvironment {};

// The check verdict depends on signing. It reports missing with exit 1 before any sign, accepted
// with 0 right after sign, and mismatch with 1 once a signed entry changes.
TEST_F(ParamfileToolTest, SignsChecksAndShowsTheUploadFile) {
    EXPECT_EQ(runTool("upload set UrlAuthentication https://auth.bank.example/a").exitCode, 0);
    EXPECT_EQ(runTool("upload set UrlAuthorization https://upload.bank.example/u").exitCode, 0);
    ToolRun check = runTool("upload check");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output, "missing\n");

    EXPECT_EQ(runTool("upload sign").exitCode, 0);
    check = runTool("upload check");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "accepted\n");

    EXPECT_EQ(runTool("upload set UrlAuthorization https://elsewhere.example/u").exitCode, 0);
    check = runTool("upload check");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output, "mismatch\n");

    EXPECT_EQ(runTool("upload state Uploading").exitCode, 0);
    EXPECT_EQ(runTool("upload files '/home/u/My Files/a=b.txt' /home/u/x.pdf").exitCode, 0);
    const ToolRun show = runTool("upload show");
    EXPECT_EQ(show.exitCode, 0);
    // show names the file, gives the state as name and number, and lists the files. The stored
    // file writes the blank as &#32; and '=' as &#61;, so a path can stand as a key before '='.
    EXPECT_THAT(show.output, HasSubstr("File: " + path("tmp/Bulkup.ini").string() + "\n"));
    EXPECT_THAT(show.output, HasSubstr("State: Uploading (3)\n"));
    EXPECT_THAT(show.output, HasSubstr("[FileList] 2 files\n  /home/u/My Files/a=b.txt\n  /home/u/x.pdf\n"));
    EXPECT_THAT(readWhole(path("tmp/Bulkup.ini")), HasSubstr("/home/u/My&#32;Files/a&#61;b.txt="));
}

TEST_F(ParamfileToolTest, RefusedWritesExitWithOne) {
    EXPECT_EQ(runTool("download set DestinationDir /srv/old").exitCode, 0);
    std::filesystem::create_directory(path("tmp/Bulkdown.ini.new"));  // no rewrite can succeed
    // Every writing command here must exit 1 with the same message.
    for (const char* arguments :
         {"download set DestinationDir /srv/new", "download state Idle", "download sign", "download files a.txt"}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_THAT(run.output, HasSubstr("cannot write the parameter file")) << arguments;
    }
    // A refused write leaves the earlier value in the file.
    EXPECT_THAT(runTool("download show").output, HasSubstr("DestinationDir=/srv/old\n"));
}

TEST_F(ParamfileToolTest, BadArgumentsGiveTheUsageAndExitCode2) {
    // The cases are: no arguments, an unknown file kind, no command, an unknown command, a state
    // number of 6, a state name that download refuses, set with only an entry name, and files with
    // no names. Each must exit 2 with the usage text.
    for (const char* arguments : {"", "sideways show", "upload", "upload frobnicate", "upload state 6",
                                  "download state Uploading", "upload set OnlyEntry", "upload files"}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_THAT(run.output, HasSubstr("usage: qorda-paramfile")) << arguments;
    }
}

}  // namespace
}  // namespace transfer
