/*
 * Parses mount-table text, in the /proc/mounts line format, into MountPoint entries in table
 * order. Each root ends in '/', and each DriveKind is chosen from the file system and, where one
 * is given, a callback that marks block devices as removable. drives() and driveType() read the
 * table named by QORDA_MOUNT_TABLE. The file fixture writes that table and restores the variable
 * afterwards. With the variable unset, mountTable() reads the running system's table.
 */
#include "platform/mounts/mounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using platform::mounts::DriveKind;
using platform::mounts::MountPoint;

// Only /dev/sdb1 counts as removable. Both /boot/efi and the stick are vfat, yet only the stick
// becomes Removable, so the device decides, not the file system.
bool usbStickIsRemovable(const std::string& device) { return device == "/dev/sdb1"; }

TEST(MountTable, EveryKindOfFileSystemGetsItsDriveKind) {
    const std::string table =
        "sysfs /sys sysfs rw,nosuid 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
        "/dev/sdb1 /media/user/STICK vfat rw 0 0\n"
        "server:/export /mnt/share nfs4 rw 0 0\n"
        "//nas/docs /mnt/docs cifs rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "overlay /var/lib/containers/x overlay rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
    // Entries keep table order, so the expected array lines up with the input lines.
    auto mounts = platform::mounts::parseMountTable(table, &usbStickIsRemovable);
    struct Expected {
        const char* root;
        DriveKind kind;
    } expected[] = {
        {"/sys/", DriveKind::Unknown},
        {"/proc/", DriveKind::Unknown},
        {"/", DriveKind::Fixed},
        {"/boot/efi/", DriveKind::Fixed},
        {"/media/user/STICK/", DriveKind::Removable},
        {"/mnt/share/", DriveKind::Network},
        {"/mnt/docs/", DriveKind::Network},
        {"/media/cdrom/", DriveKind::CdRom},
        {"/run/", DriveKind::Ram},
        {"/var/lib/containers/x/", DriveKind::Unknown},
        {"/sys/fs/cgroup/", DriveKind::Unknown},
    };
    ASSERT_EQ(mounts.size(), std::size(expected));
    for (size_t i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i].root, expected[i].root) << i;
        EXPECT_EQ(mounts[i].kind, expected[i].kind) << mounts[i].root;
    }
    EXPECT_EQ(mounts[2].device, "/dev/sda2");
    EXPECT_EQ(mounts[2].fileSystem, "ext4");
}

// Traced: \040 and \134 are octal escapes that become a space and a backslash. The blank line,
// "garbage" and the relative mount point are dropped. /data, mounted twice, keeps its first
// position but takes the later tmpfs kind, Ram. The cut escape \04 stays literal, and the last
// line parses without a newline. That leaves 4 entries.
TEST(MountTable, EscapedNamesMalformedLinesAndMountsOverMounts) {
    const std::string table =
        "/dev/sdc1 /media/My\\040Disk\\134x ext4 rw 0 0\n"
        "\n"
        "garbage\n"
        "/dev/sdd1 relative ext4 rw 0 0\n"
        "/dev/sda1 /data ext4 rw 0 0\n"
        "/dev/sde1 /other ext4 rw 0 0\n"
        "tmpfs /data tmpfs rw 0 0\n"
        "/dev/sdf1 /tail\\04 ext4 rw";  // a cut escape stays as it is; no final newline
    // A null callback is accepted. No entry in this table expects Removable.
    auto mounts = platform::mounts::parseMountTable(table, nullptr);
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[0].root, "/media/My Disk\\x/");
    EXPECT_EQ(mounts[1].root, "/data/");  // first place, last mount's kind
    EXPECT_EQ(mounts[1].kind, DriveKind::Ram);
    EXPECT_EQ(mounts[2].root, "/other/");
    EXPECT_EQ(mounts[3].root, "/tail\\04/");
}

class MountTableFile : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per process id, created here and removed in TearDown.
        folder_ = std::filesystem::temp_directory_path() / ("mounts-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        const char* old = std::getenv("QORDA_MOUNT_TABLE");
        if (old) saved_ = old;
        hadOld_ = old != nullptr;
    }
    void TearDown() override {
        if (hadOld_) setenv("QORDA_MOUNT_TABLE", saved_.c_str(), 1);
        else unsetenv("QORDA_MOUNT_TABLE");
        std::filesystem::remove_all(folder_);
    }
    void useTable(const std::string& text) {
        const std::string path = (folder_ / "mounts").string();
        std::ofstream(path) << text;
        setenv("QORDA_MOUNT_TABLE", path.c_str(), 1);
    }
    std::filesystem::path folder_;
    std::string saved_;
    bool hadOld_ = false;
};

// /proc has kind Unknown and is left out of drives(), while tmpfs, of kind Ram, is kept. driveType
// accepts a root with or without its slash. /srv is no mount point, so it gives NoRootDir.
TEST_F(MountTableFile, DrivesAndDriveTypeComeFromTheGivenTable) {
    useTable("proc /proc proc rw 0 0\n/dev/vda1 /srv/disk ext4 rw 0 0\ntmpfs /scratch tmpfs rw 0 0\n");
    auto drives = platform::mounts::drives();
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].root, "/srv/disk/");
    EXPECT_EQ(drives[1].root, "/scratch/");
    EXPECT_EQ(platform::mounts::driveType("/srv/disk"), DriveKind::Fixed);
    EXPECT_EQ(platform::mounts::driveType("/srv/disk/"), DriveKind::Fixed);
    EXPECT_EQ(platform::mounts::driveType("/proc/"), DriveKind::Unknown);
    EXPECT_EQ(platform::mounts::driveType("/srv"), DriveKind::NoRootDir);
}

// When the table file can't be read, there are no drives at all, and even "/" gives NoRootDir.
TEST_F(MountTableFile, AnUnreadableTableHasNoDrives) {
    setenv("QORDA_MOUNT_TABLE", (folder_ / "missing").c_str(), 1);
    EXPECT_TRUE(platform::mounts::drives().empty());
    EXPECT_EQ(platform::mounts::driveType("/"), DriveKind::NoRootDir);
}

TEST_F(MountTableFile, TheSystemTableListsTheRoot) {
    unsetenv("QORDA_MOUNT_TABLE");
    bool rootFound = false;
    for (const MountPoint& mount : platform::mounts::mountTable()) rootFound |= mount.root == "/";
    EXPECT_TRUE(rootFound);
}

}  // namespace
