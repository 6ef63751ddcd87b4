/*
 * Reads a mount table in the /proc/self/mounts format and turns it into MountPoint entries, each
 * with a drive kind. parseMountTable splits each line into its first three blank-separated fields,
 * undoes their octal escapes, classifies the file-system type through kindOf and asks a callback
 * whether a Fixed device is removable. isRemovableBlockDevice is the callback used in practice,
 * answering from the /sys/class/block flags. mountTable picks the source file, and drives and
 * driveType filter or search its result. Roots always end in "/", so "/home" and "/home/" compare
 * alike.
 */
#include "platform/mounts/mounts.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace platform::mounts {
namespace {

// Exact, case-sensitive matches against the third field of a mount line; FUSE types are listed one
// by one with their "fuse." prefix.
constexpr std::string_view kNetworkFileSystems[] = {
    "nfs",           "nfs4", "cifs",  "smb3",       "smbfs",          "ncpfs",     "afs",         "ceph",
    "glusterfs",     "9p",   "davfs", "fuse.sshfs", "fuse.glusterfs", "fuse.ceph", "fuse.davfs2", "fuse.rclone",
    "fuse.smbnetfs",
};
constexpr std::string_view kCdRomFileSystems[] = {"iso9660", "udf"};
constexpr std::string_view kRamFileSystems[] = {"tmpfs", "ramfs"};
// File systems kept on a disk partition (or an image of one).
constexpr std::string_view kBlockFileSystems[] = {
    "ext2", "ext3", "ext4",     "xfs", "btrfs",   "vfat",   "msdos",    "exfat", "ntfs", "ntfs3", "fuseblk",
    "f2fs", "jfs",  "reiserfs", "hfs", "hfsplus", "nilfs2", "bcachefs", "zfs",   "ufs",  "minix",
};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    for (std::string_view listedName : names)
        if (listedName == name) return true;
    return false;
}

// Undoes the octal escapes of a mount table field (\040 and the like).
std::string unescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The size check makes sure three characters follow the backslash; a backslash closer to
        // the end is copied as it is.
        if (field[i] == '\\' && field.size() - i >= 4) {
            int value = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') octal = false;
                // Example: "\040" gives (0*8+4)*8+0 = 32, a blank.
                value = value * 8 + (c - '0');
            }
            // Three octal digits can reach 511, so "\4xx" to "\7xx" fail this test and are copied
            // character by character, backslash included.
            if (octal && value < 256) {
                out += static_cast<char>(value);
                // Together with the loop's ++i this skips all four characters of the escape.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string withTrailingSlash(std::string path) {
    // An empty path becomes "/", and "/" stays "/".
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives empty text, which parses to an empty table.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmedFileText(const std::string& path) {
    std::string text = readWholeFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

DriveKind kindOf(std::string_view device, std::string_view fileSystem) {
    if (listed(kCdRomFileSystems, fileSystem)) return DriveKind::CdRom;
    if (listed(kNetworkFileSystems, fileSystem)) return DriveKind::Network;
    if (listed(kRamFileSystems, fileSystem)) return DriveKind::Ram;
    // A listed block type needs a device under /dev/ as well, so "ext4" with any other source
    // gives Unknown.
    if (listed(kBlockFileSystems, fileSystem) && device.starts_with("/dev/")) return DriveKind::Fixed;
    return DriveKind::Unknown;
}

bool isRemovableBlockDevice(const std::string& device) {
    char resolved[PATH_MAX];
    // realpath follows links such as /dev/disk/by-label/... to the real node, whose last component
    // names the sysfs entry; if it fails, the device counts as not removable.
    if (!realpath(device.c_str(), resolved)) return false;
    std::string name = resolved;
    // Example: /dev/sdb1 gives "sdb1" and so /sys/class/block/sdb1.
    name = name.substr(name.rfind('/') + 1);
    const std::string sysEntry = "/sys/class/block/" + name;
    if (trimmedFileText(sysEntry + "/removable") == "1") return true;
    // A partition: the flag is on its disk, the folder above it.
    char disk[PATH_MAX];
    // realpath follows the sysfs link before applying "..", so the result is the disk's own folder
    // (sdb for sdb1) and not /sys/class/block.
    if (!realpath((sysEntry + "/..").c_str(), disk)) return false;
    return trimmedFileText(std::string(disk) + "/removable") == "1";
}

std::vector<MountPoint> parseMountTable(std::string_view text, bool (*removable)(const std::string& device)) {
    std::vector<MountPoint> table;
    std::unordered_map<std::string, size_t> placeOf;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // After the last line this goes one past the end, which ends the loop.
        lineStart = lineEnd + 1;

        std::string_view fields[3];
        size_t count = 0;
        size_t at = 0;
        // Only device, mount point and type are taken; options and the fields after them are never
        // looked at.
        while (count < 3) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            if (at >= line.size()) break;
            size_t end = at;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
            fields[count++] = line.substr(at, end - at);
            at = end;
        }
        // Blank lines, short lines and lines whose device starts with "#" are skipped.
        if (count < 3 || fields[0].starts_with('#')) continue;

        MountPoint mount;
        mount.device = unescapeField(fields[0]);
        mount.root = withTrailingSlash(unescapeField(fields[1]));
        mount.fileSystem = unescapeField(fields[2]);
        if (!mount.root.starts_with('/')) continue;
        mount.kind = kindOf(mount.device, mount.fileSystem);
        // removable may be null; then a block device stays Fixed.
        if (mount.kind == DriveKind::Fixed && removable && removable(mount.device)) mount.kind = DriveKind::Removable;

        // placeOf maps a root to its index in table, so a second mount on "/" overwrites the first
        // entry in place instead of adding one.
        auto [place, added] = placeOf.emplace(mount.root, table.size());
        if (added) table.push_back(std::move(mount));
        else table[place->second] = std::move(mount);
    }
    return table;
}

std::vector<MountPoint> mountTable() {
    const char* chosen = std::getenv("QORDA_MOUNT_TABLE");
    // An empty value counts as unset.
    const std::string source = chosen && *chosen ? chosen : "/proc/self/mounts";
    return parseMountTable(readWholeFile(source), &isRemovableBlockDevice);
}

std::vector<MountPoint> drives() {
    std::vector<MountPoint> all = mountTable();
    std::vector<MountPoint> result;
    for (MountPoint& mount : all)
        if (mount.kind != DriveKind::Unknown) result.push_back(std::move(mount));
    return result;
}

DriveKind driveType(std::string_view root) {
    // Example: "/home" becomes "/home/", the form parseMountTable stores.
    const std::string wanted = withTrailingSlash(std::string(root));
    for (const MountPoint& mount : mountTable())
        if (mount.root == wanted) return mount.kind;
    // This also covers a table that could not be read.
    return DriveKind::NoRootDir;
}

}  // namespace platform::mounts
