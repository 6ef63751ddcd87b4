/*
 * Builds a drive's tree item text from its label and mount point; a network label can be dropped
 * first, and an empty label then falls back by the drive's kind.
 */
#include "pickers/tree/drives.h"

namespace pickers {

std::string driveItemText(const Drive& drive, bool keepNetworkLabel) {
    std::string label = drive.label;
    if (drive.kind == DriveKind::Network && !keepNetworkLabel) label.clear();
    if (label.empty()) {
        if (drive.kind == DriveKind::Removable) label = "Removable disk";
        else if (drive.kind == DriveKind::CdRom) label = "Compact Disk";
        else return drive.mountPoint;
    }
    return label + " (" + drive.mountPoint + ") ";
}

}  // namespace pickers
