// The file picker's rules without Qt: picks from several folders, the duplicate rule, button
// states, what Commit and the file list write and return, the remembered folder.
#include <gtest/gtest.h>

#include "picker_test_env.h"
#include "pickers/filesel/file_selection_presenter.h"
#include "pickers/filesel/panel_layout.h"
#include "platform/registry/registry.h"

namespace picker_tests {
namespace {

namespace reg = platform::registry;
using pickers::FileSelectionPresenter;
using pickers::FileSelectionState;

// Fixture for the file picker: a Fixed drive "disk" with one root file, and a Removable drive
// "usb" labelled STICK. Its Data folder holds a.txt, b.txt and a subfolder 2016 with a 1 MiB
// report.pdf, and its Other folder holds a second a.txt.
class FileSelectionTest : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        usb_ = drive("usb");
        disk_ = drive("disk");
        makeFile(usb_ + "/Data/a.txt", 10);
        makeFile(usb_ + "/Data/b.txt", 2000);
        makeFile(usb_ + "/Other/a.txt", 10);
        fs::create_directories(usb_ + "/Data/2016");
        makeFile(usb_ + "/Data/2016/report.pdf", 1048576);
        makeFile(disk_ + "/root-file.txt", 1);
    }

    // The drive source lists disk before usb, so the root's children[1] is the STICK item. Each
    // call replaces the presenter, which starts again from the remembered folder.
    FileSelectionPresenter& started() {
        presenter_ = std::make_unique<FileSelectionPresenter>([this] {
            return std::vector<pickers::Drive>{{disk_, pickers::DriveKind::Fixed, ""},
                                               {usb_, pickers::DriveKind::Removable, "STICK"}};
        });
        presenter_->start();
        return *presenter_;
    }

    // Writes the file picker's own remembered-folder value, which is kept apart from the folder
    // picker's.
    static void remember(const std::string& path) {
        ASSERT_TRUE(reg::setString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey,
                                   pickers::kFilePickerLastPathValue, path));
    }
    static std::vector<std::string> names(const std::vector<pickers::ListEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.name);
        return out;
    }
    // Reads back the keys of the FileList section that commit() or fileList() wrote to the
    // parameter file.
    std::vector<std::string> fileListKeys() const {
        return transfer::readFileList(parameterFile(), transfer::kSectionFileList, false);
    }

    std::string usb_, disk_;
    std::unique_ptr<FileSelectionPresenter> presenter_;
};

// With nothing remembered, no folder is open, so the file list is empty, the count reads "0" and
// all four buttons are off.
TEST_F(FileSelectionTest, StartsWithDrivesOnlyWhenNothingIsRemembered) {
    const FileSelectionState& s = started().state();
    ASSERT_EQ(s.tree.item(0).children.size(), 2u);
    EXPECT_EQ(s.tree.item(s.tree.item(0).children[1]).text, "STICK (" + usb_ + ") ");
    EXPECT_FALSE(s.tree.item(0).expanded);
    EXPECT_EQ(s.selectedItem, -1);
    EXPECT_TRUE(s.allFiles.empty());
    EXPECT_EQ(s.countText, "0");
    EXPECT_FALSE(s.selectFileEnabled || s.selectAllFilesEnabled || s.unselectFileEnabled || s.unselectAllFilesEnabled);
}

// Opening a remembered folder lists only its files, not its subfolders. Select All is on because
// the list is not empty; Select is off because nothing in the list is marked yet.
TEST_F(FileSelectionTest, RememberedFolderReopensBelowItsDrive) {
    remember(usb_ + "/Data/2016");
    const FileSelectionState& s = started().state();
    ASSERT_GE(s.selectedItem, 0);
    EXPECT_EQ(s.tree.item(s.selectedItem).path, usb_ + "/Data/2016");
    EXPECT_EQ(s.currentFolder, usb_ + "/Data/2016");
    EXPECT_EQ(names(s.allFiles), std::vector<std::string>{"report.pdf"});
    EXPECT_TRUE(s.selectAllFilesEnabled);
    EXPECT_FALSE(s.selectFileEnabled);
    EXPECT_TRUE(s.tree.item(0).expanded);
    EXPECT_TRUE(s.tree.item(s.tree.item(s.selectedItem).parent).expanded) << "Data is opened on the way";
}

// When the remembered folder is gone, the deepest folder of its path that still exists is selected
// instead: here Data, listing a.txt and b.txt.
TEST_F(FileSelectionTest, RememberedFolderGoneFallsBackToItsParent) {
    remember(usb_ + "/Data/2016");
    fs::remove_all(usb_ + "/Data/2016");
    const FileSelectionState& s = started().state();
    ASSERT_GE(s.selectedItem, 0);
    EXPECT_EQ(s.tree.item(s.selectedItem).path, usb_ + "/Data");
    EXPECT_EQ(names(s.allFiles), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A bare mount point selects the drive item itself and lists the files at the drive's root.
TEST_F(FileSelectionTest, RememberedMountPointSelectsTheDriveAndListsItsRoot) {
    remember(disk_);
    const FileSelectionState& s = started().state();
    ASSERT_GE(s.selectedItem, 0);
    EXPECT_EQ(s.tree.item(s.selectedItem).path, disk_);
    EXPECT_EQ(names(s.allFiles), std::vector<std::string>{"root-file.txt"});
}

// None of these paths lies below a test drive. The drive list has no "/" mount, and a "//" path or
// a relative one matches no drive.
TEST_F(FileSelectionTest, RememberedPathOutsideEveryDriveLeavesTheRootCollapsed) {
    for (const std::string& value :
         {std::string("//server/share"), std::string("relative/Data"), std::string("/elsewhere")}) {
        remember(value);
        const FileSelectionState& s = started().state();
        EXPECT_EQ(s.selectedItem, -1) << value;
        EXPECT_FALSE(s.tree.item(0).expanded) << value;
    }
}

TEST_F(FileSelectionTest, SameNameFromTwoFoldersGivesTwoEntriesAndTwoKeys) {
    auto& p = started();
    ASSERT_TRUE(p.openFolder(usb_ + "/Data"));
    // Marks are indices into the shown file list in display order, so index 0 is a.txt.
    p.markAllFiles({0});  // a.txt
    p.selectFile();
    ASSERT_TRUE(p.openFolder(usb_ + "/Other"));
    p.selectAllFiles();
    EXPECT_EQ(names(p.state().selection), (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_EQ(p.state().countText, "2");
    // The folder table holds each folder that files were picked from, once, in the order the
    // folders were first used.
    EXPECT_EQ(p.state().folderTable, (std::vector<std::string>{usb_ + "/Data", usb_ + "/Other"}));

    // Commit returns 1 here although two files are picked, and 0 for an empty selection, so the
    // value is not a file count.
    EXPECT_EQ(p.commit(parameterFile()), 1);
    auto keys = fileListKeys();
    // The test does not rely on the order of keys in the file, so both sides are compared sorted.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{usb_ + "/Data/a.txt", usb_ + "/Other/a.txt"}));
}

// A file that is already picked is not added again, whether it is picked twice by Select or picked
// again by Select All.
TEST_F(FileSelectionTest, SameFileTwiceIsPickedOnce) {
    auto& p = started();
    p.openFolder(usb_ + "/Data");
    p.markAllFiles({0});
    p.selectFile();
    p.selectFile();
    p.selectAllFiles();
    EXPECT_EQ(names(p.state().selection), (std::vector<std::string>{"a.txt", "b.txt"}));
    p.openFolder(usb_ + "/Other");
    // Reopening a folder reuses its table entry and does not append a second one.
    p.openFolder(usb_ + "/Data");  // back again: the folder keeps its table entry
    p.selectAllFiles();
    EXPECT_EQ(p.state().selection.size(), 2u);
    EXPECT_EQ(p.state().folderTable, std::vector<std::string>{usb_ + "/Data"});
}

// Names are told apart by case: Case and case are two folders, and report.txt and REPORT.txt are
// two files, which gives three keys.
TEST_F(FileSelectionTest, NamesDifferingOnlyInCaseAreTwoFiles) {
    makeFile(usb_ + "/Case/report.txt", 5);
    makeFile(usb_ + "/Case/REPORT.txt", 5);
    makeFile(usb_ + "/case/report.txt", 5);
    auto& p = started();
    p.openFolder(usb_ + "/Case");
    p.selectAllFiles();
    p.openFolder(usb_ + "/case");
    p.selectAllFiles();
    ASSERT_EQ(p.state().selection.size(), 3u);
    p.commit(parameterFile());
    auto keys = fileListKeys();
    std::sort(keys.begin(), keys.end());
    // In byte order, upper-case letters sort before lower-case ones.
    EXPECT_EQ(keys, (std::vector<std::string>{usb_ + "/Case/REPORT.txt", usb_ + "/Case/report.txt",
                                              usb_ + "/case/report.txt"}));
}

TEST_F(FileSelectionTest, ButtonStatesFollowTheMarksAndThePicks) {
    auto& p = started();
    // Encodes the buttons as four letters: S for Select, A for Select All, U for Unselect All and
    // R for Unselect; a dash marks a disabled button.
    auto buttons = [&] {
        const auto& s = p.state();
        return std::string(s.selectFileEnabled ? "S" : "-") + (s.selectAllFilesEnabled ? "A" : "-") +
               (s.unselectAllFilesEnabled ? "U" : "-") + (s.unselectFileEnabled ? "R" : "-");
    };
    p.openFolder(usb_ + "/Data");
    EXPECT_EQ(buttons(), "-A--");
    p.markAllFiles({0, 1});
    EXPECT_EQ(buttons(), "SA--");
    p.selectFile();
    EXPECT_EQ(buttons(), "SAU-");
    EXPECT_EQ(p.state().countText, "2");
    // Marks in the picked list are indices too. Index 1 is b.txt, so Unselect leaves only a.txt.
    p.markSelection({1});
    EXPECT_EQ(buttons(), "SAUR");
    p.unselectFile();
    EXPECT_EQ(names(p.state().selection), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(buttons(), "SAU-");
    p.unselectAllFiles();
    // Unselect All clears the picks but keeps the marks in the file list, so Select stays on.
    EXPECT_EQ(buttons(), "SA--");
    EXPECT_EQ(p.state().countText, "0");
    p.openFolder(usb_ + "/Data/2016");
    EXPECT_EQ(buttons(), "-A--") << "a new folder's list has nothing marked";
    fs::create_directories(usb_ + "/Empty");
    p.openFolder(usb_ + "/Empty");
    // An empty folder turns Select All off as well, and with no picks Unselect All stays off.
    EXPECT_EQ(buttons(), "----");
}

// When nothing is picked, a list written earlier is removed together with its section header, and
// the open folder is still remembered.
TEST_F(FileSelectionTest, CommitOnAnEmptySelectionClearsTheListAndReturnsZero) {
    transfer::writeFileList(parameterFile(), transfer::kSectionFileList, {"/old/one.txt", "/old/two.txt"});
    auto& p = started();
    p.openFolder(usb_ + "/Data");
    EXPECT_EQ(p.commit(parameterFile()), 0);
    EXPECT_TRUE(fileListKeys().empty());
    EXPECT_EQ(parameterFileText().find("[FileList]"), std::string::npos);
    EXPECT_EQ(reg::getString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, pickers::kFilePickerLastPathValue),
              usb_ + "/Data");
}

TEST_F(FileSelectionTest, FileListReturnsTheEscapedKeysJoinedByBars) {
    makeFile(usb_ + "/My Files/a=b.txt", 1);
    makeFile(usb_ + "/My Files/plain.txt", 1);
    auto& p = started();
    p.openFolder(usb_ + "/My Files");
    p.selectAllFiles();
    // The drive path is escaped as well, because the test root may itself hold characters that
    // need escaping. A space becomes &#32; and "=" becomes &#61;.
    const std::string escapedFolder = transfer::escapePath(usb_) + "/My&#32;Files/";
    EXPECT_EQ(p.fileList(parameterFile()), escapedFolder + "a&#61;b.txt|" + escapedFolder + "plain.txt");
    // In the file, each escaped path is written as a key followed by "="; reading with the flag
    // set to true returns the plain path.
    EXPECT_NE(parameterFileText().find("/My&#32;Files/a&#61;b.txt="), std::string::npos);
    EXPECT_EQ(transfer::readFileList(parameterFile(), transfer::kSectionFileList, true).at(0),
              usb_ + "/My Files/a=b.txt");
}

// Entry texts separate name, size and date with tabs, yet a name that holds a tab is committed
// whole.
TEST_F(FileSelectionTest, AFileNameWithATabIsCommittedWhole) {
    makeFile(usb_ + "/Tabs/a\tb.txt", 1);
    auto& p = started();
    p.openFolder(usb_ + "/Tabs");
    p.selectAllFiles();
    p.commit(parameterFile());
    EXPECT_EQ(transfer::readFileList(parameterFile(), transfer::kSectionFileList, true),
              std::vector<std::string>{usb_ + "/Tabs/a\tb.txt"});
}

// Only ids 1 to 3 are accepted, each stored at index id minus 1; a label that was never set stays
// empty.
TEST_F(FileSelectionTest, LabelsOnlyForTheirThreeIds) {
    auto& p = started();
    EXPECT_TRUE(p.setText(1, "Folders"));
    EXPECT_TRUE(p.setText(3, "To send"));
    EXPECT_FALSE(p.setText(4, "ignored"));
    EXPECT_FALSE(p.setText(0, "ignored"));
    EXPECT_EQ(p.state().labels, (std::array<std::string, 3>{"Folders", "", "To send"}));
}

// applyPick dispatches on the control name. The tree takes a path, the file list takes a name to
// mark, and the picked list takes a full path because picked names can repeat. An unknown name,
// path or control returns false.
TEST_F(FileSelectionTest, ScriptedPicksMarkByNameAndTreeByPath) {
    auto& p = started();
    EXPECT_TRUE(p.applyPick("FoldersTreeView", usb_ + "/Data"));
    EXPECT_TRUE(p.applyPick("AllFilesList", "b.txt"));
    EXPECT_FALSE(p.applyPick("AllFilesList", "missing.txt"));
    EXPECT_TRUE(p.state().selectFileEnabled);
    p.selectFile();
    p.applyPick("FoldersTreeView", usb_ + "/Other");
    p.selectAllFiles();
    EXPECT_TRUE(p.applyPick("SelectFilesList", usb_ + "/Other/a.txt"));
    p.unselectFile();
    EXPECT_EQ(names(p.state().selection), std::vector<std::string>{"b.txt"});
    EXPECT_FALSE(p.applyPick("FoldersTreeView", "/not/on/any/drive"));
    EXPECT_FALSE(p.applyPick("SomethingElse", "x"));
}

// Rectangles read as x, y, width and height. The tree and the picked list both end one pixel above
// the bottom edge: 17 + 282 = 188 + 111 = 299 for a height of 300.
TEST(PanelLayout, FollowsTheControlSize) {
    const pickers::PanelLayout small = pickers::panelLayout(600, 300);
    // t = 210, x = 226, r = 373, e = 111, u = 172
    EXPECT_EQ(small.tree, (pickers::Rect{1, 17, 210, 282}));
    EXPECT_EQ(small.treeLabel, (pickers::Rect{1, 1, 210, 16}));
    EXPECT_EQ(small.allFiles, (pickers::Rect{226, 17, 373, 111}));
    EXPECT_EQ(small.allFilesLabel, (pickers::Rect{226, 1, 373, 16}));
    EXPECT_EQ(small.selection, (pickers::Rect{226, 188, 373, 111}));
    EXPECT_EQ(small.countLabel, (pickers::Rect{226, 172, 40, 16}));
    EXPECT_EQ(small.selectionLabel, (pickers::Rect{266, 172, 373, 16}));
    // The four 31-pixel buttons span 184 pixels and are centred over the width of the file list:
    // 226 + (373 - 184) / 2 = 320.
    const int x0 = 226 + (373 - 184) / 2;
    EXPECT_EQ(small.buttons[0], (pickers::Rect{x0, 143, 31, 29}));
    EXPECT_EQ(small.buttons[1], (pickers::Rect{x0 + 46, 143, 31, 29}));
    EXPECT_EQ(small.buttons[2], (pickers::Rect{x0 + 107, 143, 31, 29}));
    EXPECT_EQ(small.buttons[3], (pickers::Rect{x0 + 153, 143, 31, 29}));
    EXPECT_EQ(small.tabStops, (std::array<int, 3>{102, 142, 172}));

    const pickers::PanelLayout large = pickers::panelLayout(1001, 577);
    // t = 350, x = 366, r = 634, e = 250, u = 293
    EXPECT_EQ(large.tree, (pickers::Rect{1, 17, 350, 559}));
    EXPECT_EQ(large.selection, (pickers::Rect{366, 326, 634, 250}));
    // The same centring in the larger layout gives (634 - 184) / 2 = 225.
    EXPECT_EQ(large.buttons[0], (pickers::Rect{366 + 225, 282, 31, 29}));
    EXPECT_EQ(large.tabStops, (std::array<int, 3>{223, 263, 293}));
}

}  // namespace
}  // namespace picker_tests
