// The "drives" the pickers' trees start from: the mount points of real file systems, each with its
// kind and, when known, its volume label.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pickers {

enum class DriveKind { Fixed, Removable, Network, CdRom, Ram };

struct Drive {
    std::string mountPoint;  // absolute, without a trailing "/" except for "/" itself
    DriveKind kind = DriveKind::Fixed;
    std::string label;  // volume label; empty when there is none
};

// Where a tree takes its drives from; tests hand in their own list.
using DriveSource = std::function<std::vector<Drive>()>;

// The workstation's drives in mount-table order, from the platform's mount table.
std::vector<Drive> workstationDrives();

// The text of a drive's tree item: "<label> (<mount point>) ", where a drive without a label is
// named "Removable disk" or "Compact Disk" by its kind, and any other drive without one is shown
// as its bare mount point. keepNetworkLabel false drops the label of network drives.
std::string driveItemText(const Drive& drive, bool keepNetworkLabel);

}  // namespace pickers
