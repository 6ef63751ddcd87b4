// A full disk and exports running at the same time, with the collector program as a process and
// the export itself in process.
#include "collector/collector_screen_presenter.h"
#include "counterparties/export_counterparties.h"
#include "counterparties_test_env.h"
#include "golden_fixture.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn is given this environment, so the collectors it starts see TMPDIR and the other
// variables the fixture has set.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using counterparties_test::ProcessResult;
using counterparties_test::ReadFile;

const std::string kCollector = std::string(QORDA_BIN_DIR) + "/QordaCounterpartiesCollector";

class CollectorHardeningTest : public counterparties_test::CounterpartiesTest {
protected:
    // The RAM disk is detached lazily before the base TearDown removes the root; otherwise a live
    // mount would still sit inside the tree being deleted.
    void TearDown() override {
        if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
        CounterpartiesTest::TearDown();
    }

    // A folder on a 64 KiB RAM disk when this process may mount one; else a plain folder, and the
    // collector then runs with a file size limit so that its writes fail all the same.
    std::string SmallDisk() {
        // Mounting needs privileges the test may lack; mounted_ records the result, and
        // RunCollector, FullDiskReason and the skips all depend on it.
        small_ = MakeFolder("small");
        mounted_ = ::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
        return small_;
    }

    // Databases whose XML is far larger than the small disk.
    std::string LargeData() {
        std::string folder = MakeFolder("large");
        zdb_fixtures::WriteSyntheticDatabases(folder, 400, 400, 20);
        return folder;
    }

    ProcessResult RunCollector(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {kCollector};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Without a mount, the child gets a 32 KiB file size limit, which is half the 64 KiB disk,
        // so the large export's writes fail anyway.
        if (mounted_) return counterparties_test::RunProcess(argv);
        return RunWithFileSizeLimit(argv, 32 * 1024);
    }

    // Forks and runs argv with stderr sent to a temporary file. The file size limit is set only in
    // the child, so the test process keeps no limit. stdout is not captured, and exitCode keeps
    // its default unless the child exits normally.
    static ProcessResult RunWithFileSizeLimit(const std::vector<std::string>& argv, rlim_t limit) {
        std::string errName = fs::temp_directory_path().string() + "/qorda-limit-err-XXXXXX";
        int errFd = ::mkstemp(errName.data());
        ProcessResult result;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(errFd, 2);
            // A write past RLIMIT_FSIZE raises SIGXFSZ by default, which would kill the collector
            // before it could report anything.
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
            rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            std::vector<char*> args;
            // execv runs the path exactly as given and does not search PATH, unlike RunProcess.
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        ::close(errFd);
        result.err = ReadFile(errName);
        ::unlink(errName.c_str());
        return result;
    }

    // The reason text the collector is expected to print in each case: the full RAM disk when
    // mounted, the file size limit otherwise.
    std::string FullDiskReason() const { return mounted_ ? "the disk is full" : "File too large"; }

    std::string small_;
    bool mounted_ = false;
};

TEST_F(CollectorHardeningTest, AFullTemporaryFolderIsReportedAndLeavesNoFile) {
    std::string data = LargeData();
    // TMPDIR on the small disk makes the temporary XML the write that fails. Expected: exit 3, the
    // temporary-folder message, nothing left on the disk and no output file.
    SetEnv("TMPDIR", SmallDisk());
    const std::string output = root_ + "/out.xml";
    ProcessResult result = RunCollector({"--from-dir", data, "--output", output});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err,
              "The counterparties could not be written to the temporary folder: " + FullDiskReason() + ".\n");
    EXPECT_TRUE(fs::is_empty(small_));
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(CollectorHardeningTest, AFullDiskUnderTheChosenFileKeepsTheEarlierFileWhole) {
    std::string data = LargeData();
    std::string disk = SmallDisk();
    // A size limit would stop the temporary file before the final copy. Only a real small disk
    // lets the temporary file succeed in tmp_ while the copy to the chosen file fails.
    if (!mounted_) GTEST_SKIP() << "no RAM disk can be mounted here: a size limit would stop the temporary file first";
    const std::string output = disk + "/out.xml";
    counterparties_test::WriteFile(output, "the earlier export");
    ProcessResult result = RunCollector({"--from-dir", data, "--output", output});
    EXPECT_EQ(result.exitCode, 3);
    // The earlier file must be untouched, and the disk must hold only that one file, with no
    // partial copy beside it.
    EXPECT_EQ(result.err, "Cannot write " + output + ": " + FullDiskReason() + "\n");
    EXPECT_EQ(ReadFile(output), "the earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1);  // no part left
    EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(CollectorHardeningTest, TheMainScreenNamesAFullDisk) {
    std::string data = LargeData();
    SetEnv("TMPDIR", SmallDisk());
    if (!mounted_) GTEST_SKIP() << "no RAM disk can be mounted here; the program tests above cover the fault";
    // Only the folder dialog answers. If saving is ever asked for, the test fails, because a
    // failed temporary write must end the run before that point.
    collector::CollectorDialogs dialogs;
    dialogs.selectDirectory = [&](const std::string&) { return std::optional<std::string>(data); };
    dialogs.saveFile = [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "nothing to save";
        return std::nullopt;
    };
    collector::CollectorScreenPresenter screen(dialogs);
    screen.Show();
    screen.ChooseLanguage("FR");
    screen.Extract();
    // The journal must hold exactly one message box: the French error, with the full-disk reason,
    // answered OK.
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"messagebox\tOutil pour copier des contreparties en Qorda\t"
                                                       "Les contreparties n'ont pas pu être écrites dans le "
                                                       "dossier temporaire : le disque est plein.\t0x10\tOK"});
    EXPECT_TRUE(fs::is_empty(small_));
}

// Starts the collector without waiting for it.
pid_t StartCollector(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kCollector};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Returns -1 both when waiting fails and when the child was ended by a signal, so a crash can
// never match the expected 0.
int WaitFor(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(CollectorHardeningTest, TwoCollectorRunsAtTheSameTimeEachSaveTheirOwnExport) {
    std::string first = MakeFolder("first");
    std::string second = MakeFolder("second");
    // Running each export alone first gives the reference bytes. In every round both run at once,
    // and any mix-up through a shared temporary file would show as a mismatch.
    zdb_fixtures::WriteSyntheticDatabases(first, 300, 300, 10);
    counterparties_test::WriteGoldenFixture(second);

    // What each gives alone.
    ASSERT_EQ(
        counterparties_test::RunProcess({kCollector, "--from-dir", first, "--output", root_ + "/alone1.xml"}).exitCode,
        0);
    ASSERT_EQ(
        counterparties_test::RunProcess({kCollector, "--from-dir", second, "--output", root_ + "/alone2.xml"}).exitCode,
        0);
    const std::string alone1 = ReadFile(root_ + "/alone1.xml");
    const std::string alone2 = ReadFile(root_ + "/alone2.xml");

    // Eight rounds give the two processes several chances to overlap in different ways.
    for (int round = 0; round < 8; ++round) {
        const std::string out1 = root_ + "/race1-" + std::to_string(round) + ".xml";
        const std::string out2 = root_ + "/race2-" + std::to_string(round) + ".xml";
        pid_t one = StartCollector({"--from-dir", first, "--output", out1});
        pid_t two = StartCollector({"--from-dir", second, "--output", out2});
        EXPECT_EQ(WaitFor(one), 0) << round;
        EXPECT_EQ(WaitFor(two), 0) << round;
        EXPECT_TRUE(ReadFile(out1) == alone1) << "round " << round;
        EXPECT_TRUE(ReadFile(out2) == alone2) << "round " << round;
    }
    EXPECT_TRUE(fs::is_empty(tmp_));
}

// A forked child runs ExportFromDir 25 times in process while the parent keeps reading the
// fixed-name file in tmp_. Every non-empty read must end with the closing Import tag and CRLF, so
// the file must never be seen half written.
TEST_F(CollectorHardeningTest, TheFixedNameAlwaysHoldsAWholeFile) {
    std::string data = MakeFolder("data");
    zdb_fixtures::WriteSyntheticDatabases(data, 300, 300, 10);
    const std::string fixed = tmp_ + "Orvalis_Benef.xml";
    pid_t exporter = ::fork();
    if (exporter == 0) {
        bool ok = true;
        for (int i = 0; i < 25; ++i) ok = counterparties::ExportFromDir(data).has_value() && ok;
        ::_exit(ok ? 0 : 1);
    }
    int reads = 0;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Polling therefore stops at the
    // child's exit, and status is filled at that point.
    while (::waitpid(exporter, &status, WNOHANG) == 0) {
        std::string seen = ReadFile(fixed);
        // ReadFile also returns empty when the file does not exist yet.
        if (seen.empty()) continue;  // not there yet
        ++reads;
        ASSERT_TRUE(seen.ends_with("</Import>\r\n")) << "a part of a file after " << reads << " reads";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(fixed));
    // Exactly one entry may remain, the fixed-name file itself, so no per-run temporary files are
    // left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()), 1);  // no own files left
}

}  // namespace
