// The search of the fixed disks, the search form's and the single-folder dialog's presenters, and
// the MultiCash data folder.
#include "counterparties/database_scan.h"
#include "counterparties/dir_selection_presenter.h"
#include "counterparties/dirpicker_presenter.h"
#include "counterparties/multicash_directory.h"
#include "counterparties_test_env.h"
#include "platform/registry/registry.h"
#include "tools/zdb-fixtures/zdb_fixtures.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace counterparties {
namespace {

namespace fs = std::filesystem;
using platform::mounts::DriveKind;
using platform::mounts::MountPoint;

// Rows are compared with EXPECT_EQ and printed on failure.
struct Row {
    std::string folder;
    int kind;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& row) {
        return out << "{" << row.folder << ", " << row.kind << "}";
    }
};

// Never asks to stop and does nothing when idle, so a scan always runs to its end. Entered folders
// and found databases are kept in the order reported.
class RecordingObserver : public ScanObserver {
public:
    void FolderEntered(const std::string& folder) override { entered.push_back(folder); }
    void DatabaseFound(const std::string& folder, int kind) override { rows.push_back({folder, kind}); }
    void Idle() override {}
    bool StopRequested() override { return false; }
    std::vector<std::string> entered;
    std::vector<Row> rows;
};

class FolderSearchTest : public counterparties_test::CounterpartiesTest {
protected:
    void SetUp() override {
        CounterpartiesTest::SetUp();
        ::chmod(root_.c_str(), 0755);  // the scan may run as an unprivileged user
    }
    // Restoring the modes first lets the base TearDown remove the locked folders.
    void TearDown() override {
        for (const std::string& folder : locked_) ::chmod(folder.c_str(), 0755);
        CounterpartiesTest::TearDown();
    }

    // Writes an LZV database with no records into the folder, creating the folder first.
    void Lzv(const std::string& folder) {
        fs::create_directories(folder);
        zdb_fixtures::WriteLzvDatabase(folder, {}, {});
    }
    void Rft(const std::string& folder) {
        fs::create_directories(folder);
        zdb_fixtures::WriteRftDatabase(folder, {});
    }
    // Mode 0 keeps the scan from entering the folder. The folder is remembered so TearDown can
    // open it again.
    void Lock(const std::string& folder) {
        ::chmod(folder.c_str(), 0);
        locked_.push_back(folder);
    }

    // The rows a scan of the table finds. As root (which reads every folder whatever its mode)
    // the scan runs in a child process with the rights of an ordinary user.
    std::vector<Row> ScanRows(const std::vector<MountPoint>& table) {
        // Without root rights the modes already bite, so the scan runs in this process.
        if (::geteuid() != 0) {
            RecordingObserver observer;
            ScanFixedDisks(table, observer);
            return observer.rows;
        }
        // The child scans and sends each row through the pipe as one line: the kind digit, then
        // the folder.
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            // The group is dropped before the user, since after setuid the process may no longer
            // change its group. Exit code 2 marks a failed drop.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            RecordingObserver observer;
            ScanFixedDisks(table, observer);
            std::string out;
            for (const Row& row : observer.rows) out += std::to_string(row.kind) + row.folder + "\n";
            // Exit code 3 marks a short write, so the parent can tell a lost row from an empty
            // result.
            ssize_t written = ::write(pipeFds[1], out.data(), out.size());
            ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
        }
        ::close(pipeFds[1]);
        std::string text;
        char buffer[4096];
        // Reads until end of file, which arrives only once the child's write end closes. The
        // parent closed its own copy above for that reason.
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A non-zero exit means the rows may be incomplete, so the test fails rather than trusting
        // them.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::vector<Row> rows;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            // Decodes one line: the first character is the kind, read as one digit, and the rest
            // up to the newline is the folder.
            rows.push_back({text.substr(at + 1, end - at - 1), text[at] - '0'});
            at = end + 1;
        }
        return rows;
    }

    // Drive roots end with "/", as the scan reports them. A RAM drive gets file system type tmpfs,
    // any other ext4.
    static MountPoint Drive(const std::string& root, DriveKind kind) {
        return {root + "/", "/dev/test", kind == DriveKind::Ram ? "tmpfs" : "ext4", kind};
    }

    std::vector<std::string> locked_;
};

// The expected rows exclude several folders. An LZV counterparties file without a bank file is not
// a database, and neither is a bank "file" that is a folder. A locked folder hides its contents.
// Links to folders add nothing, not even the loop. A hidden folder is searched. The RAM disk is
// skipped, and the disk mounted inside is reported once.
TEST_F(FolderSearchTest, FindsEveryDatabaseOfTheFixedDisksOnce) {
    const std::string disk = root_ + "/disk";
    fs::create_directories(disk + "/a-lzv-counterparties-only");
    zdb_fixtures::WriteZdbFile(disk + "/a-lzv-counterparties-only/LZVEMPF.ZDB", zdb_fixtures::kLzvBlock, {});
    Lzv(disk + "/b-both");
    Rft(disk + "/b-both");
    Rft(disk + "/.hidden/deep");
    Rft(disk + "/c-locked/inner");
    Lock(disk + "/c-locked");
    fs::create_directories(disk + "/d");
    fs::create_directory_symlink("..", disk + "/d/loop");
    fs::create_directory_symlink(disk + "/b-both", disk + "/d/link-to-b");
    Lzv(disk + "/e-last");
    fs::create_directories(disk + "/f-bank-is-a-folder/LZVBANK.ZDB");
    zdb_fixtures::WriteZdbFile(disk + "/f-bank-is-a-folder/LZVEMPF.ZDB", zdb_fixtures::kLzvBlock, {});
    // A second disk mounted inside the first is searched as its own drive, not twice.
    Rft(disk + "/mnt/second");
    // A RAM disk is no fixed disk.
    Rft(root_ + "/ram");

    std::vector<MountPoint> table = {Drive(disk, DriveKind::Fixed), Drive(root_ + "/ram", DriveKind::Ram),
                                     Drive(disk + "/mnt/second", DriveKind::Fixed)};
    // Within one folder LZV comes before RFT. The nested disk's folder comes last.
    std::vector<Row> expected = {
        {disk + "/.hidden/deep/", kRFTDatabase}, {disk + "/b-both/", kLZVDatabase},
        {disk + "/b-both/", kRFTDatabase},       {disk + "/e-last/", kLZVDatabase},
        {disk + "/mnt/second/", kRFTDatabase},
    };
    EXPECT_EQ(ScanRows(table), expected);
}

// Mode 0111 lets files inside be opened but the folder not be listed. Its own database is found,
// and the folder below is never reached.
TEST_F(FolderSearchTest, AFolderThatCanBePassedThroughButNotListedStillShowsItsDatabases) {
    const std::string disk = root_ + "/disk";
    Rft(disk + "/traverse-only");
    Rft(disk + "/traverse-only/below");  // not reached: the folder cannot be listed
    ::chmod((disk + "/traverse-only").c_str(), 0111);
    locked_.push_back(disk + "/traverse-only");
    EXPECT_EQ(ScanRows({Drive(disk, DriveKind::Fixed)}), (std::vector<Row>{{disk + "/traverse-only/", kRFTDatabase}}));
}

// A drive root that is a file is passed over without stopping the scan. The scan reports each
// drive root with its "/" and each subfolder without one.
TEST_F(FolderSearchTest, TheStatusShowsEachFolderAsReachedAndARootThatIsNoFolderIsPassedOver) {
    const std::string disk = root_ + "/disk";
    fs::create_directories(disk + "/x/y");
    counterparties_test::WriteFile(root_ + "/file", "");
    RecordingObserver observer;
    ScanOutcome outcome = ScanFixedDisks({Drive(root_ + "/file", DriveKind::Fixed), Drive(disk, DriveKind::Fixed)},
                                         observer);
    EXPECT_EQ(outcome, ScanOutcome::Finished);
    EXPECT_EQ(observer.entered, (std::vector<std::string>{disk + "/", disk + "/x", disk + "/x/y"}));
}

class PickerTest : public FolderSearchTest {
protected:
    // A disk with three databases: LZV+RFT in "one", RFT in "two".
    std::vector<MountPoint> ThreeRowDisk() {
        const std::string disk = root_ + "/disk";
        Lzv(disk + "/one");
        Rft(disk + "/one");
        Rft(disk + "/two");
        return {Drive(disk, DriveKind::Fixed)};
    }
};

// Each language code is matched in any case, and an unknown one (IT) falls back on English. The
// event pump runs during the scan, so the first captured state shows the busy display and the
// folder being searched.
TEST_F(PickerTest, ScansWhenActivatedInTheLanguageGivenAndShowsTheBusyState) {
    struct Case {
        const char* language;
        const char* caption;
        const char* go;
        const char* finished;
    } cases[] = {
        {"EN", "Available Databases", "Go", "Finished"},
        {"fr", "Bases de données disponibles", "Lancer", "Terminé"},
        {"De", "Verfügbare Datenbanken", "Start", "Beendet"},
        {"IT", "Available Databases", "Go", "Finished"},
    };
    std::vector<MountPoint> table = ThreeRowDisk();
    for (const Case& c : cases) {
        DirpickerPresenter picker(c.language, [&] { return table; });
        std::vector<DirpickerState> during;
        picker.SetEventPump([&] { during.push_back(picker.state()); });
        picker.Activate();
        ASSERT_FALSE(during.empty());
        EXPECT_TRUE(during.front().busy && !during.front().goEnabled && during.front().stopVisible);
        EXPECT_EQ(during.front().caption, c.caption);
        EXPECT_EQ(during.front().status, root_ + "/disk/");  // the folder being searched

        const DirpickerState& done = picker.state();
        EXPECT_EQ(done.goHint, c.go) << c.language;
        EXPECT_EQ(done.status, c.finished) << c.language;
        EXPECT_FALSE(done.busy || !done.goEnabled || done.stopVisible);
        ASSERT_EQ(done.rows.size(), 3u);
        // Within one folder the LZV row ("Orvalis") comes before the RFT row ("MT101"), and every
        // row starts unticked.
        EXPECT_EQ(done.rows[0].typeName, "Orvalis");
        EXPECT_EQ(done.rows[1].typeName, "MT101");
        EXPECT_EQ(done.rows[0].folder, done.rows[1].folder);
        EXPECT_FALSE(done.rows[0].ticked);

        // The rows stay the same after a second activation, which shows no second search was run.
        picker.Activate();  // activated again (the focus came back): no second search
        EXPECT_EQ(picker.state().rows.size(), 3u);
    }
}

// Stop is called from the pump as soon as any row exists. The scan ends after folder "one", keeps
// its two rows, shows the French status for an interrupted search and enables Go again.
TEST_F(PickerTest, StopKeepsTheRowsFoundSoFar) {
    std::vector<MountPoint> table = ThreeRowDisk();
    DirpickerPresenter picker("FR", [&] { return table; });
    picker.SetEventPump([&] {
        if (!picker.state().rows.empty()) picker.Stop();
    });
    picker.Activate();
    EXPECT_EQ(picker.state().rows.size(), 2u);  // the folder "one" and its two rows
    EXPECT_EQ(picker.state().status, "Interrompu");
    EXPECT_TRUE(picker.state().goEnabled);
}

// Result follows grid order, not tick order, and an out-of-range index is ignored. Go with rows
// but no ticks gives an empty list. Closing the window, or Go with no rows at all, gives no
// result.
TEST_F(PickerTest, GoGivesTheTickedRowsInGridOrder) {
    std::vector<MountPoint> table = ThreeRowDisk();
    DirpickerPresenter picker("EN", [&] { return table; });
    picker.Activate();
    picker.SetTicked(2, true);
    picker.SetTicked(0, true);
    picker.SetTicked(7, true);  // no such row
    picker.Go();
    EXPECT_TRUE(picker.state().closed);
    ASSERT_TRUE(picker.Result());
    const std::string one = root_ + "/disk/one/";
    const std::string two = root_ + "/disk/two/";
    ASSERT_EQ(picker.Result()->size(), 2u);
    EXPECT_EQ((*picker.Result())[0].folder, one);
    EXPECT_EQ((*picker.Result())[0].kind, kLZVDatabase);
    EXPECT_EQ((*picker.Result())[1].folder, two);
    EXPECT_EQ((*picker.Result())[1].kind, kRFTDatabase);

    DirpickerPresenter untouched("EN", [&] { return table; });
    untouched.Activate();
    untouched.Go();
    ASSERT_TRUE(untouched.Result());  // rows but none ticked: an empty list
    EXPECT_TRUE(untouched.Result()->empty());

    DirpickerPresenter closedByTheWindow("EN", [&] { return table; });
    closedByTheWindow.Activate();
    closedByTheWindow.SetTicked(0, true);
    closedByTheWindow.Close();
    EXPECT_FALSE(closedByTheWindow.Result());

    DirpickerPresenter nothingFound("EN", [] { return std::vector<MountPoint>{}; });
    nothingFound.Activate();
    nothingFound.Go();
    EXPECT_FALSE(nothingFound.Result());
    EXPECT_EQ(nothingFound.state().status, "Finished");
}

// GetMultiCashDataDirectory reads the default value of the key in LocalMachine. A missing key, a
// missing or empty default value, or a DWORD gives nothing. Any other string gets "MCCWIN/DAT"
// appended with a single separator, without checking that the folder exists.
TEST_F(FolderSearchTest, MultiCashDataDirectoryFromTheRegistry) {
    namespace reg = platform::registry;
    const char* key = "Software\\Omikron\\Multicash\\BasisPfad";
    EXPECT_FALSE(GetMultiCashDataDirectory());  // no key
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, key, "other", "/opt/mc"));
    EXPECT_FALSE(GetMultiCashDataDirectory());  // no default value
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    } cases[] = {
        {"", std::nullopt},
        {"/opt/multicash", "/opt/multicash/MCCWIN/DAT"},
        {"/opt/multicash/", "/opt/multicash/MCCWIN/DAT"},
        {"/does/not/exist", "/does/not/exist/MCCWIN/DAT"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same default value, so the cases do not depend on one another.
        ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, key, "", c.value));
        EXPECT_EQ(GetMultiCashDataDirectory(), c.expected) << c.value;
    }
    // A number where a folder should be is no folder.
    ASSERT_TRUE(reg::setDword(reg::Hive::LocalMachine, key, "", 5));
    EXPECT_FALSE(GetMultiCashDataDirectory());
}

TEST_F(FolderSearchTest, TheSingleFolderDialogStartsAtTheMultiCashFolderWhenItExists) {
    namespace reg = platform::registry;
    const std::string disk = root_ + "/disk";
    const std::string data = disk + "/mc/MCCWIN/DAT";
    fs::create_directories(data);
    // The mount table lists a proc entry and one ext4 disk. Only the disk becomes a drive, as the
    // count of one below shows.
    counterparties_test::WriteFile(root_ + "/mounts", "proc /proc proc rw 0 0\n/dev/test " + disk + " ext4 rw 0 0\n");
    SetEnv("QORDA_MOUNT_TABLE", root_ + "/mounts");
    ASSERT_TRUE(reg::setString(reg::Hive::LocalMachine, kMultiCashBaseKey, "", disk + "/mc"));

    DirSelectionPresenter dialog("de");
    dialog.Show();
    EXPECT_EQ(dialog.state().caption, "Auswahl des Orvalis DB-Verzeichnis");
    EXPECT_EQ(dialog.state().cancelText, "Abbrechen");
    EXPECT_EQ(dialog.state().currentFolder, data);
    EXPECT_EQ(dialog.state().currentDrive, disk + "/");
    ASSERT_EQ(dialog.state().drives.size(), 1u);
    // The folder is selected with a trailing "/", and the result comes back without it.
    dialog.SelectFolder(disk + "/mc/");
    dialog.Ok();
    EXPECT_EQ(dialog.Result(), disk + "/mc");

    // Without the folder the list starts in the current folder; Cancel gives nothing.
    fs::remove_all(disk + "/mc");
    // With the MultiCash folder removed, the dialog opens on the process's current folder instead.
    DirSelectionPresenter fallback("EN");
    fallback.Show();
    EXPECT_EQ(fallback.state().currentFolder, fs::current_path().string());
    EXPECT_EQ(fallback.state().okText, "OK");
    fallback.Cancel();
    EXPECT_FALSE(fallback.Result());
}

}  // namespace
}  // namespace counterparties
