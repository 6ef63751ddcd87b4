// The upload program in silent mode, started by a page through the upload launcher, against the
// bank test server: what the bank receives, what happens to the user's files, the refusals of the
// start-up, and the program started directly where the launcher would hide the case.
#include "tests/upload-program/upload_machine.h"

#include "platform/sync/named_mutex.h"
#include "tests/support/run_program.h"
#include "transfer-common/parameter_file.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <ctime>
#include <thread>

namespace upload_tests {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

// Runs the upload program as a separate process against the bank test server, either started
// through the upload page or started directly after the parameters were written by hand. Tests
// choose files, set the server's answers or faults, and run the upload. They then check what the
// server recorded, the package it received, the state left in the parameter file, the user's
// files, the work files, the log and the message boxes. startProgram and waitProgram start the
// binary and wait for it with a time limit, so a hanging program fails the test instead of
// blocking it.
class SilentUpload : public UploadMachine {
protected:
    // Opens the same parameter file the program reads, with the upload direction.
    transfer::ParameterFile parameters() const { return {ini.string(), transfer::Direction::Upload}; }

    // The program started directly, as the launcher starts it, after the page's parameters were
    // written by hand.
    void writeParameters(bool silent, const std::string& authUrl, const std::string& uploadUrl) {
        auto file = parameters();
        // These are the entries the launcher would write, ending with a signature over both URLs;
        // a URL changed after the signature is what TamperedUrlIsRejected relies on.
        transfer::writeState(file, transfer::TransferState::Invoked);
        transfer::writeParameter(file, "UrlAuthentication", authUrl.c_str());
        transfer::writeParameter(file, "UrlAuthorization", uploadUrl.c_str());
        transfer::writeParameter(file, "Language", "EN");
        transfer::writeParameter(file, "ResumeMode", "NO");
        transfer::writeParameter(file, "SilentMode", silent ? "YES" : "NO");
        transfer::writeSignature(file, authUrl, uploadUrl);
    }
    pid_t startProgram(const std::string& commandLine) {
        return test_support::startProgram({binary("QordaBulkup"), commandLine});
    }
    int waitProgram(pid_t pid, int limitSeconds = 60) {
        int status = 0;
        // Polls every 20 ms, so the default limit is 3000 checks, about 60 seconds. A program that
        // ends through a signal returns -1.
        for (int i = 0; i < limitSeconds * 50; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
};

TEST_F(SilentUpload, PageUploadsThroughTheLauncherAndTheFilesAreDeletedAfterwards) {
    fs::path report = dataFile("report.txt", "quarterly figures\n");
    fs::path data = dataFile("data.csv", std::string(100000, 'x'));
    selectFiles({report, data});
    // The completion is answered slowly, so that the polling page sees the upload running.
    bank({"faults=complete:slow:*:inf", "delay_ms=400"});
    // Mode "silent", post action 1, and metadata for report.txt only.
    RunResult page = uploadPage("silent", 1, {{report, "<meta>report</meta>"}});
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(page.out, HasSubstr("metadata 0\nstart 0\n"));
    // Silent mode never writes "Finished" or "Closed": the ended program reads as -2.
    std::vector<int> seen = statuses(page.out);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), -2);
    EXPECT_THAT(seen, Contains(3));
    // The loop stops before the last status, so the final -2 is not compared. For example, {1, 3,
    // -2} checks only 1 <= 3.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "states out of order";
    // Since silent mode never writes the later states, the last state left in the file is
    // Uploading.
    EXPECT_EQ(state(), "Uploading");

    auto auth = bank().records("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["body"], "token=TOKEN-1");
    ASSERT_EQ(bank().records("init").size(), 1u);
    EXPECT_FALSE(bank().records("chunk").empty());
    EXPECT_EQ(bank().records("complete").size(), 1u);

    auto members = receivedPackage();
    EXPECT_THAT(members, Contains(Pair("report.txt", "quarterly figures\n")));
    EXPECT_THAT(members, Contains(Pair("data.csv", std::string(100000, 'x'))));
    EXPECT_THAT(members, Contains(Pair("emptyfile.metadata", "")));
    ASSERT_EQ(members.count("content.dat"), 1u);
    const std::string index = members["content.dat"];
    EXPECT_THAT(index, HasSubstr("report.txt|vlm"));
    // A file without its own metadata is paired with the empty metadata member.
    EXPECT_THAT(index, HasSubstr("data.csv|emptyfile.metadata\r\n"));
    // Takes the member named on the index's first line, between its first '|' and its first '\r';
    // the check below expects that line to be report.txt's.
    std::string metadataMember = index.substr(index.find('|') + 1, index.find('\r') - index.find('|') - 1);
    EXPECT_EQ(members[metadataMember], "<meta>report</meta>");

    // Post action 1: the sent files are gone; so are the metadata files, the CA file and the package.
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_THAT(workFiles(), IsEmpty());
    std::string log = uploadLog();
    EXPECT_THAT(log, HasSubstr("  2 File(s) Selected, FileName details: \r\n"));
    EXPECT_THAT(log, HasSubstr("  --> Number of files uploaded: 2\n\r\n"));
    EXPECT_THAT(log, HasSubstr("  Deleting 2 File(s), FileName details: \r\n"));
    EXPECT_THAT(log, HasSubstr("  " + report.string() + "\r\n"));
    EXPECT_THAT(log, HasSubstr("  Multiple upload WITH SSO !\r\n"));
    EXPECT_THAT(messageBoxes(), IsEmpty());
}

TEST_F(SilentUpload, RenameAfterUploadGivesDatedSavNamesAndNeverReplacesAFile) {
    fs::path first = dataFile("first.txt", "one");
    fs::path second = dataFile("second.txt", "two");
    selectFiles({first, second});
    // A file already holding the new name of "second.txt" in each minute the upload may end in.
    std::time_t now = std::time(nullptr);
    std::vector<fs::path> blockers;
    for (int minute = 0; minute < 3; ++minute) {
        std::time_t when = now + 60 * minute;
        std::tm local{};
        localtime_r(&when, &local);
        char prefix[32];
        std::strftime(prefix, sizeof prefix, "%Y%m%d_%H%M_", &local);
        blockers.push_back(files / (std::string(prefix) + "second.txt.SAV"));
        qtest::writeText(blockers.back(), "older save");
    }
    RunResult page = uploadPage("silent", 2);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(statuses(page.out).back(), -2);

    EXPECT_FALSE(fs::exists(first));
    bool renamed = false;
    for (const auto& entry : fs::directory_iterator(files)) {
        std::string name = entry.path().filename().string();
        // A renamed file is the 14-character prefix "YYYYMMDD_HHMM_" followed by the 13 characters
        // of "first.txt.SAV", so 27 characters, with underscores at positions 8 and 13.
        if (name.size() == 27 && name.substr(14) == "first.txt.SAV" && name[8] == '_' && name[13] == '_') {
            renamed = true;
            EXPECT_EQ(qtest::readText(entry.path()), "one");
        }
    }
    EXPECT_TRUE(renamed);
    // The second file keeps its name; every older save is untouched; the failure is logged.
    EXPECT_EQ(qtest::readText(second), "two");
    for (const auto& blocker : blockers) EXPECT_EQ(qtest::readText(blocker), "older save");
    EXPECT_THAT(uploadLog(), HasSubstr("  Renaming 2 File(s), FileName details: \r\n"));
    EXPECT_THAT(uploadLog(), AllOf(HasSubstr("  Renaming " + second.string() + " to "),
                                   HasSubstr("failed: error 17 (File exists); the file keeps its name")));
}

// Each refusal of the start-up: its message box, no upload, no CA file or package left behind.
struct RefusalCase {
    const char* name;
    std::vector<std::string> bank;
    const char* mode;
    const char* text;
};

// Parameterised over RefusalCase, so each refusal runs the same checks with its own server
// answers, mode and text.
class RefusedStartUp : public SilentUpload, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedStartUp, ShowsItsTextAndUploadsNothing) {
    fs::path file = dataFile("kept.txt", "kept");
    selectFiles({file});
    bank(GetParam().bank);
    RunResult page = uploadPage(GetParam().mode, 1, {{file, "meta"}});
    ASSERT_EQ(page.status, 0) << page.err;
    // Each refusal shows exactly one box, with style 0x0, and the state goes back to Idle.
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair(GetParam().text, "0x0")));
    EXPECT_TRUE(bank().records("init").empty());
    EXPECT_EQ(state(), "Idle");
    EXPECT_TRUE(fs::exists(file));
    // The CA file is gone; the metadata file stays for the launcher's next start.
    EXPECT_EQ(workFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedStartUp,
    ::testing::Values(
        RefusalCase{"WordedCode", {"auth_answer=NOK:1"}, "silent", "Your session has expired. Please sign in again."},
        RefusalCase{"CodeWithoutText",
                    {"auth_answer=NOK:77"},
                    "silent",
                    "Your session could not be authenticated. Please sign in again."},
        RefusalCase{"NoResultLine",
                    {"auth_answer=Welcome"},
                    "silent",
                    "The authentication service did not answer. Please try again later."},
        RefusalCase{"ResumeAsked",
                    {},
                    "resume-silent",
                    "An interrupted upload cannot be resumed. Please select your files and start the upload again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SilentUpload, MissingFileIsReportedAndNothingIsSent) {
    fs::path present = dataFile("present.txt", "here");
    // gone.txt is never created, so preparing the package fails before anything is sent. Both
    // files are counted in the logged error -6, and the file that exists is kept.
    selectFiles({present, files / "gone.txt"});
    RunResult page = uploadPage("silent", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair("Preparation of files to upload failed! A selected file could not be "
                                                 "found, or its name contains characters "
                                                 "that are not supported.",
                                                 "0x10")));
    EXPECT_TRUE(bank().records("init").empty());
    EXPECT_TRUE(fs::exists(present));
    EXPECT_THAT(uploadLog(), HasSubstr("  --> Error when uploading 2 files: -6\n\r\n"));
    EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(SilentUpload, FailedUploadShowsTheErrorAndKeepsTheFiles) {
    fs::path file = dataFile("kept.txt", std::string(70000, 'k'));
    selectFiles({file});
    // The server refuses the completion, so the upload ends with -1, a 0x10 box, and the file left
    // in place.
    bank({"complete_answer=RESULT=NOK"});
    RunResult page = uploadPage("silent", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_THAT(messageBoxes(), ElementsAre(Pair("The upload failed. Please try again later.", "0x10")));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_THAT(uploadLog(), HasSubstr("  --> Error when uploading 1 files: -1\n\r\n"));
    // The package kept for a resumed attempt does not outlive the program.
    EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(SilentUpload, HostOutsideTheProductionTableIsClosed) {
    // With this machine value, the test server's host is not among those allowed, so the program
    // logs both URLs and closes without uploading.
    setMachineValue("System", "prod");
    fs::path file = dataFile("kept.txt", "kept");
    selectFiles({file});
    RunResult page = uploadPage("silent", 1);
    ASSERT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(state(), "Closed");
    EXPECT_THAT(uploadLog(),
                HasSubstr("  hostname in url <" + bank().url("/auth") + "> not allowed in  environment <0>\r\n"));
    EXPECT_THAT(uploadLog(),
                HasSubstr("  hostname in url <" + bank().url("/upload") + "> not allowed in  environment <0>\r\n"));
    EXPECT_TRUE(bank().records("init").empty());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(SilentUpload, TamperedUrlIsRejected) {
    fs::path file = dataFile("kept.txt", "kept");
    selectFiles({file});
    writeParameters(true, bank().url("/auth"), bank().url("/upload"));
    // Changed after writeParameters signed both URLs, so the stored signature no longer matches.
    transfer::writeParameter(parameters(), "UrlAuthorization", bank().url("/elsewhere").c_str());
    // The token is passed as a quoted command-line argument, as the launcher passes it.
    EXPECT_EQ(waitProgram(startProgram("\"TOKEN-1\"")), 0);
    EXPECT_EQ(state(), "Closed");
    EXPECT_THAT(
        uploadLog(),
        HasSubstr(
            "  Tampered with the \"UrlAuthentication\" or \"UrlAuthorization\" entries in INI-file! Rejected\r\n"));
    EXPECT_TRUE(bank().records("init").empty());
    EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(SilentUpload, SecondStartWhileTheProgramRunsChangesNothing) {
    fs::path file = dataFile("big.bin", std::string(1, 'x'));
    // Incompressible content: several chunks, each answered slowly.
    std::string noise;
    unsigned value = 12345;
    // Each step of this linear congruential generator gives one byte taken from bit 16 upward. The
    // 200000 pseudo-random bytes do not compress, so the package needs several chunks, and with
    // each chunk delayed the first program stays busy long enough for a second start.
    for (int i = 0; i < 200000; ++i) noise += static_cast<char>((value = value * 1103515245 + 12345) >> 16);
    qtest::writeText(file, noise);
    selectFiles({file});
    bank({"faults=chunk:slow:*:inf", "delay_ms=300"});
    writeParameters(true, bank().url("/auth"), bank().url("/upload"));
    pid_t first = startProgram("\"TOKEN-1\"");
    bool uploading = false;
    // Waits up to 1500 × 20 ms, about 30 seconds, for the first program to report Uploading.
    for (int i = 0; i < 1500 && !uploading; ++i) {
        uploading = state() == "Uploading";
        if (!uploading) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(uploading);
    // The running program holds this named mutex, which the second start finds.
    ASSERT_TRUE(platform::sync::namedMutexExists("BulkupMutexName"));
    std::string iniBefore = qtest::readText(ini);
    std::string logBefore = uploadLog();

    std::string program = binary("QordaBulkup");
    RunResult second = runProgram({program, "\"OTHER\""}, 10);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(qtest::readText(ini), iniBefore);
    // The first program may still append to the log, so only the part already written is compared,
    // along with the absence of the second token.
    EXPECT_EQ(uploadLog().substr(0, logBefore.size()), logBefore);
    EXPECT_THAT(uploadLog(), Not(HasSubstr("OTHER")));

    EXPECT_EQ(waitProgram(first), 0);
    // A single authentication and a single completion show that the second start never ran an
    // upload of its own.
    EXPECT_EQ(bank().records("auth").size(), 1u);
    EXPECT_EQ(bank().records("complete").size(), 1u);
}

}  // namespace
}  // namespace upload_tests
