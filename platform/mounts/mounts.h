// The workstation's "drives": the mount points of real file systems, each with a kind, as the
// drive enumeration and GetDriveType give them on Windows.
//
// The table is read from /proc/self/mounts, or from the file that QORDA_MOUNT_TABLE names (same
// format), so that tests and demos give a table of their own. Only file systems a user keeps files
// on count as drives: block-device file systems (fixed, or removable when the kernel says the disk
// is), CD and DVD file systems, network file systems and RAM file systems (tmpfs, ramfs). Kernel
// and pseudo file systems (proc, sysfs, cgroup, overlay, ...) are no drives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::mounts {

// GetDriveType's answers, with their Windows numbers.
enum class DriveKind : int {
    Unknown = 0,    // DRIVE_UNKNOWN: a mount point of a file system that is no drive
    NoRootDir = 1,  // DRIVE_NO_ROOT_DIR: not a mount point
    Removable = 2,  // DRIVE_REMOVABLE
    Fixed = 3,      // DRIVE_FIXED
    Network = 4,    // DRIVE_REMOTE
    CdRom = 5,      // DRIVE_CDROM
    Ram = 6,        // DRIVE_RAMDISK
};

struct MountPoint {
    std::string root;        // the mount point with a trailing "/": "/", "/home/", "/media/usb/"
    std::string device;      // "/dev/sda1", "server:/export", "tmpfs"
    std::string fileSystem;  // "ext4", "nfs4", "tmpfs"
    DriveKind kind = DriveKind::Unknown;
};

// The text of a mount table in the /proc/self/mounts format: one mount per line, blank-separated
// fields (device, mount point, type, options, ...), with blank, tab, newline and backslash in
// names written as \040 \011 \012 \134. Every well-formed line gives one entry, in table order;
// a mount point mounted over again keeps its first place and takes the kind of the last mount.
// removable tells whether a block device (as named in the table) is a removable disk.
std::vector<MountPoint> parseMountTable(std::string_view text, bool (*removable)(const std::string& device));

// Whether the kernel marks the disk behind a block device as removable (/sys/class/block).
bool isRemovableBlockDevice(const std::string& device);

// The kind a file system of this type on this device has (ignoring removability: Fixed for a
// block device).
DriveKind kindOf(std::string_view device, std::string_view fileSystem);

// The mount table now in force (QORDA_MOUNT_TABLE or /proc/self/mounts); empty when it cannot be
// read.
std::vector<MountPoint> mountTable();

// The drives: the entries of mountTable() whose kind is not Unknown, in table order.
std::vector<MountPoint> drives();

// GetDriveType of a root ("/home" or "/home/"): its kind when it is a mount point of the table,
// else NoRootDir.
DriveKind driveType(std::string_view root);

}  // namespace platform::mounts
