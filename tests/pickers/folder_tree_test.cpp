// The drive and folder tree: drive item texts, which folders are listed, the drive of a path,
// and opening a path folder by folder.
#include <gtest/gtest.h>

#include "picker_test_env.h"
#include "pickers/tree/folder_tree.h"

namespace picker_tests {
namespace {

using pickers::Drive;
using pickers::DriveKind;
using pickers::FolderTree;

// A label, or for removable and CD drives a kind name, gives "name (mount point) " with a trailing
// space. An unlabelled fixed drive, a RAM drive and a network drive without the keep flag show
// only the mount point.
TEST(DriveItemText, LabelKindAndMountPoint) {
    struct Case {
        Drive drive;
        bool keepNetworkLabel;
        std::string text;
    } cases[] = {
        {{"/media/stick", DriveKind::Removable, "BACKUP"}, false, "BACKUP (/media/stick) "},
        {{"/media/stick", DriveKind::Removable, ""}, false, "Removable disk (/media/stick) "},
        {{"/media/cdrom", DriveKind::CdRom, ""}, false, "Compact Disk (/media/cdrom) "},
        {{"/media/cdrom", DriveKind::CdRom, "AUDIO_CD"}, false, "AUDIO_CD (/media/cdrom) "},
        {{"/", DriveKind::Fixed, ""}, false, "/"},
        {{"/home", DriveKind::Fixed, "data"}, false, "data (/home) "},
        {{"/run/shm", DriveKind::Ram, ""}, false, "/run/shm"},
        {{"/net/share", DriveKind::Network, "server:/share"}, false, "/net/share"},
        {{"/net/share", DriveKind::Network, "server:/share"}, true, "server:/share (/net/share) "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickers::driveItemText(c.drive, c.keepNetworkLabel), c.text) << c.drive.mountPoint;
}

class FolderTreeTest : public PickerTest {};

// Only folders are listed: files are dropped and a symlink to a folder is kept. The order ignores
// case but puts Alpha before alpha. Dot names appear only when the flag is true, and RECYCLER,
// Recycled and System Volume Information are left out even then.
TEST_F(FolderTreeTest, ListsVisibleFoldersOnlyInDisplayOrder) {
    const std::string d = drive("d");
    for (const char* folder :
         {"beta", "Alpha", "alpha", ".hidden", "RECYCLER", "Recycled", "System Volume Information", "gamma"})
        fs::create_directories(fs::path(d) / folder);
    makeFile(d + "/a-file.txt", 3);
    fs::create_directory_symlink(d + "/gamma", d + "/link-to-gamma");

    EXPECT_EQ(pickers::listFolderNames(d, false),
              (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma", "link-to-gamma"}));
    EXPECT_EQ(pickers::listFolderNames(d, true),
              (std::vector<std::string>{".hidden", "Alpha", "alpha", "beta", "gamma", "link-to-gamma"}));
    // A missing folder yields an empty list.
    EXPECT_TRUE(pickers::listFolderNames(d + "/missing", true).empty());
}

TEST_F(FolderTreeTest, UnreadableFolderShowsNoSubfolders) {
    // The superuser reads folders whatever their permission bits, so the check would not hold when
    // run as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const std::string d = drive("d");
    fs::create_directories(d + "/closed/inner");
    fs::permissions(d + "/closed", fs::perms::none);
    EXPECT_TRUE(pickers::listFolderNames(d + "/closed", false).empty());
    // Restores the owner's rights so the folder can be removed after the test.
    fs::permissions(d + "/closed", fs::perms::owner_all);
}

// Items are listed lazily. build makes the root and one unlisted item per drive, and expanding an
// item lists the subfolders of each of its children, so each shown child can tell whether it
// opens.
TEST_F(FolderTreeTest, ItemsListedOnceAndOnlyWhenExpanded) {
    const std::string d = drive("d");
    fs::create_directories(d + "/Data/2016");
    fs::create_directories(d + "/Data/2017");
    FolderTree tree;
    tree.build({{d, DriveKind::Fixed, "disk"}});
    ASSERT_EQ(tree.items().size(), 2u);
    EXPECT_EQ(tree.item(FolderTree::kRoot).text, "My Computer");
    EXPECT_EQ(tree.item(FolderTree::kRoot).data, pickers::kItemRoot);
    const int driveItem = tree.item(FolderTree::kRoot).children.at(0);
    EXPECT_EQ(tree.item(driveItem).data, pickers::kItemUnlisted);

    tree.expand(FolderTree::kRoot);  // lists each drive's subfolders, not deeper
    EXPECT_EQ(tree.item(driveItem).data, pickers::kItemListed);
    const int data = tree.findChild(driveItem, "Data");
    ASSERT_GE(data, 0);
    EXPECT_EQ(tree.item(data).path, d + "/Data");
    EXPECT_EQ(tree.item(data).data, pickers::kItemUnlisted);
    EXPECT_TRUE(tree.item(data).children.empty());

    tree.expand(driveItem);
    EXPECT_EQ(tree.item(data).children.size(), 2u);
    const size_t count = tree.items().size();
    tree.expand(driveItem);
    tree.listSubfolders(data);
    EXPECT_EQ(tree.items().size(), count) << "a listed item is not listed again";
}

// An exact name wins. Otherwise the first case-insensitive match in display order is returned, so
// DATA finds Data, which sorts before data; no match gives -1.
TEST_F(FolderTreeTest, FindChildPrefersTheExactName) {
    const std::string d = drive("d");
    fs::create_directories(d + "/data");
    fs::create_directories(d + "/Data");
    FolderTree tree;
    tree.build({{d, DriveKind::Fixed, ""}});
    const int driveItem = tree.item(FolderTree::kRoot).children.at(0);
    tree.listSubfolders(driveItem);
    EXPECT_EQ(tree.item(tree.findChild(driveItem, "data")).text, "data");
    EXPECT_EQ(tree.item(tree.findChild(driveItem, "Data")).text, "Data");
    EXPECT_EQ(tree.item(tree.findChild(driveItem, "DATA")).text, "Data");  // first in display order
    EXPECT_EQ(tree.findChild(driveItem, "other"), -1);
}

// driveOf takes the longest mount point that ends at a separator in the path, so /homework belongs
// to "/" and not to "/home". rest is what follows the mount point and its separator, and separated
// tells whether a separator followed. "/home/" and "/home" differ only in that flag, and "/" alone
// gives false.
TEST_F(FolderTreeTest, DriveOfAPathIsTheLongestMountPoint) {
    FolderTree tree;
    tree.build(
        {{"/", DriveKind::Fixed, ""}, {"/home", DriveKind::Fixed, ""}, {"/media/usb", DriveKind::Removable, ""}});
    struct Case {
        std::string path;
        std::optional<std::string> mount;
        std::string rest;
        bool separated;
    } cases[] = {
        {"/etc/qorda", "/", "etc/qorda", true},
        {"/", "/", "", false},
        {"/home", "/home", "", false},
        {"/home/", "/home", "", true},
        {"/home/ann/Data", "/home", "ann/Data", true},
        {"/homework", "/", "homework", true},
        {"/media/usb/2016", "/media/usb", "2016", true},
        {"//server/share", std::nullopt, "", false},
        {"relative/path", std::nullopt, "", false},
        {"", std::nullopt, "", false},
    };
    // A path starting with "//", a relative path and the empty string match no drive, even with
    // "/" mounted.
    for (const Case& c : cases) {
        const auto match = tree.driveOf(c.path);
        // Stopping on a presence mismatch keeps the lines below from dereferencing an empty
        // optional.
        ASSERT_EQ(match.has_value(), c.mount.has_value()) << c.path;
        if (!match) continue;
        EXPECT_EQ(tree.item(match->item).path, *c.mount) << c.path;
        EXPECT_EQ(match->rest, c.rest) << c.path;
        EXPECT_EQ(match->separated, c.separated) << c.path;
    }
}

// openPath descends one folder at a time from the drive item, expanding each folder it passes.
// When a name is missing, it stops with matchedAll false at the deepest folder it found.
TEST_F(FolderTreeTest, OpenPathStopsAtTheLastFolderThatExists) {
    const std::string d = drive("d");
    fs::create_directories(d + "/Data/2016/Q1");
    FolderTree tree;
    tree.build({{d, DriveKind::Fixed, ""}});
    const int driveItem = tree.item(FolderTree::kRoot).children.at(0);
    tree.expand(FolderTree::kRoot);

    const auto full = tree.openPath(driveItem, "Data/2016");
    EXPECT_TRUE(full.matchedAll);
    EXPECT_EQ(tree.item(full.item).path, d + "/Data/2016");
    EXPECT_TRUE(tree.item(tree.findChild(driveItem, "Data")).expanded);
    const int q1 = tree.findChild(full.item, "Q1");
    ASSERT_GE(q1, 0);
    EXPECT_EQ(tree.item(q1).data, pickers::kItemListed) << "the opened folder's children show whether they expand";

    const auto partial = tree.openPath(driveItem, "Data/2099");
    EXPECT_FALSE(partial.matchedAll);
    EXPECT_EQ(tree.item(partial.item).path, d + "/Data");
}

}  // namespace
}  // namespace picker_tests

namespace picker_tests {
namespace {

// Drives are read from the mount table file named by QORDA_MOUNT_TABLE, which this test points at
// a file under the test root.
class WorkstationDrivesTest : public PickerTest {};

TEST_F(WorkstationDrivesTest, DrivesOfTheMountTableWithTheirKinds) {
    const std::string table = (root() / "mounts").string();
    // Each line gives device, mount point and type, and the type decides the kind: ext4 is Fixed,
    // nfs4 is Network with the device as its label, tmpfs is Ram and iso9660 is CdRom. proc yields
    // no drive, and the octal escape \040 in a mount point is read as a space.
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n"
                            "proc /proc proc rw 0 0\n"
                            "server:/export /net/my\\040share nfs4 rw 0 0\n"
                            "tmpfs /run/shm tmpfs rw 0 0\n"
                            "/dev/sr0 /media/cdrom iso9660 ro 0 0\n";
    setEnv("QORDA_MOUNT_TABLE", table);
    const std::vector<pickers::Drive> drives = pickers::workstationDrives();
    // Five table lines give four drives, kept in table order.
    ASSERT_EQ(drives.size(), 4u);
    EXPECT_EQ(drives[0].mountPoint, "/");
    EXPECT_EQ(drives[0].kind, pickers::DriveKind::Fixed);
    EXPECT_EQ(drives[1].mountPoint, "/net/my share");
    EXPECT_EQ(drives[1].kind, pickers::DriveKind::Network);
    EXPECT_EQ(drives[1].label, "server:/export");
    EXPECT_EQ(drives[2].mountPoint, "/run/shm");
    EXPECT_EQ(drives[2].kind, pickers::DriveKind::Ram);
    EXPECT_EQ(drives[3].mountPoint, "/media/cdrom");
    EXPECT_EQ(drives[3].kind, pickers::DriveKind::CdRom);
}

}  // namespace
}  // namespace picker_tests
