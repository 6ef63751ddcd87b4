// The folder picker's rules without Qt: the remembered folder, hidden folders, the returned folder.
#include <gtest/gtest.h>

#include "picker_test_env.h"
#include "pickers/dirpicker/dirpicker_presenter.h"
#include "pickers/filesel/file_selection_presenter.h"
#include "platform/registry/registry.h"

namespace picker_tests {
namespace {

namespace reg = platform::registry;
using pickers::DirpickerPresenter;

// Fixture for the folder picker: one Fixed drive holding a visible Data/2016 and a hidden
// .config/app, plus a drive source that a test may replace before calling started().
class DirpickerTest : public PickerTest {
protected:
    void SetUp() override {
        PickerTest::SetUp();
        disk_ = drive("disk");
        fs::create_directories(disk_ + "/Data/2016");
        fs::create_directories(disk_ + "/.config/app");
        // The lambda captures this and reads disk_ at each call, so the drive list follows
        // whatever disk_ holds when the presenter asks for it.
        drives_ = [this] { return std::vector<pickers::Drive>{{disk_, pickers::DriveKind::Fixed, ""}}; };
    }
    // Each call destroys the previous presenter and builds a new one, so a second call models
    // reopening the picker, which reads the remembered folder again.
    DirpickerPresenter& started() {
        presenter_ = std::make_unique<DirpickerPresenter>(drives_);
        presenter_->start();
        return *presenter_;
    }
    static void remember(const std::string& path) {
        ASSERT_TRUE(reg::setString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey,
                                   pickers::kDirpickerLastPathValue, path));
    }
    static std::optional<std::string> remembered() {
        return reg::getString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, pickers::kDirpickerLastPathValue);
    }

    std::string disk_;
    pickers::DriveSource drives_;
    std::unique_ptr<DirpickerPresenter> presenter_;
};

// Taking the folder with nothing selected overwrites the earlier remembered value with the empty
// string; comparing against optional("") tells a stored empty value from an absent one.
TEST_F(DirpickerTest, WithoutSelectionReturnsAndStoresAnEmptyFolder) {
    remember("/somewhere/else");
    auto& p = started();
    EXPECT_EQ(p.takeSelectedFolder(), "");
    EXPECT_EQ(remembered(), std::optional<std::string>(""));
}

TEST_F(DirpickerTest, SelectedFolderIsReturnedAndRemembered) {
    auto& p = started();
    ASSERT_TRUE(p.applyPick("FoldersTreeView", disk_ + "/Data/2016"));
    EXPECT_EQ(p.takeSelectedFolder(), disk_ + "/Data/2016");
    EXPECT_EQ(remembered(), disk_ + "/Data/2016");

    // The next picker opens there.
    auto& next = started();
    ASSERT_GE(next.state().selectedItem, 0);
    EXPECT_EQ(next.state().selectedFolder, disk_ + "/Data/2016");
    // Item 0 is the tree root, which is expanded on the way down to the remembered folder.
    EXPECT_TRUE(next.state().tree.item(0).expanded);
}

// The file picker selects the drive item for a remembered mount point; this picker instead reopens
// with nothing selected and the root collapsed.
TEST_F(DirpickerTest, ADrivesOwnPathDoesNotReopenIt) {
    auto& p = started();
    p.selectItem(p.state().tree.item(0).children.at(0));
    EXPECT_EQ(p.takeSelectedFolder(), disk_) << "a drive's folder is its bare mount point";
    const auto& s = started().state();
    EXPECT_EQ(s.selectedItem, -1);
    EXPECT_EQ(s.selectedFolder, "");
    EXPECT_FALSE(s.tree.item(0).expanded);
}

TEST_F(DirpickerTest, TheRootItemStandsForNoFolder) {
    auto& p = started();
    p.applyPick("FoldersTreeView", disk_ + "/Data");
    p.selectItem(0);
    EXPECT_EQ(p.takeSelectedFolder(), "");
}

// Data/2099 does not exist. The file picker would fall back to Data, but this picker selects
// nothing, though it still expands the root.
TEST_F(DirpickerTest, RememberedFolderGoneSelectsNothing) {
    remember(disk_ + "/Data/2099");
    const auto& s = started().state();
    EXPECT_EQ(s.selectedItem, -1);
    EXPECT_EQ(s.selectedFolder, "");
    EXPECT_TRUE(s.tree.item(0).expanded) << "the drive is still opened";
}

TEST_F(DirpickerTest, HiddenFolderShownHereButNotInTheFilePicker) {
    auto& p = started();
    const int driveItem = p.state().tree.item(0).children.at(0);
    p.expandItem(0);
    EXPECT_GE(p.state().tree.findChild(driveItem, ".config"), 0);
    EXPECT_TRUE(p.applyPick("FoldersTreeView", disk_ + "/.config/app"));

    // The file presenter is built from the same drive source, so the test reuses driveItem and
    // expects both trees to number the drive item alike.
    pickers::FileSelectionPresenter files(drives_);
    files.start();
    files.expandItem(0);
    EXPECT_EQ(files.state().tree.findChild(driveItem, ".config"), -1);
    EXPECT_GE(files.state().tree.findChild(driveItem, "Data"), 0);
}

TEST_F(DirpickerTest, NetworkDrivesKeepTheirLabel) {
    drives_ = [] { return std::vector<pickers::Drive>{{"/net/share", pickers::DriveKind::Network, "server:/export"}}; };
    auto& p = started();
    // Because this picker keeps network labels, the text is "label (mount point) " with its
    // trailing space, where the plain tree shows only the mount point.
    EXPECT_EQ(p.state().tree.item(p.state().tree.item(0).children.at(0)).text, "server:/export (/net/share) ");
}

}  // namespace
}  // namespace picker_tests
