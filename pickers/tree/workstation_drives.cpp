/*
 * Builds the workstation's drive list from the platform mount table, keeping its order. Each mount
 * point loses any trailing "/", the platform's drive kind is mapped onto the picker's own, and a
 * label is attached: the mounted share for network drives, otherwise the udev volume label whose
 * /dev/disk/by-label link resolves to the same device.
 */
#include <limits.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "pickers/tree/drives.h"
#include "platform/mounts/mounts.h"

namespace pickers {

namespace {

namespace mounts = platform::mounts;

// udev's label names escape bytes as "\xNN" (a blank is "\x20").
std::string unescapeLabel(const std::string& name) {
    std::string label;
    for (size_t i = 0; i < name.size(); ++i) {
        // Only a full escape with two hex digits is decoded; a cut-off "\x2" at the end or "\xZZ"
        // is copied unchanged. Example: "Data\x20Vol" becomes "Data Vol".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            label += name[i];
        }
    }
    return label;
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    // Falls back to the path unchanged when it cannot be resolved, such as a missing device node.
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Volume labels by the device they name, from udev's /dev/disk/by-label links.
std::map<std::string, std::string> volumeLabels() {
    std::map<std::string, std::string> labels;
    std::error_code error;
    // The error_code overload yields no entries instead of throwing when the folder is absent;
    // labels are keyed by resolved device so they match mounts that name the device through
    // another link.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error))
        labels[resolved(entry.path().string())] = unescapeLabel(entry.path().filename().string());
    return labels;
}

}  // namespace

std::vector<Drive> workstationDrives() {
    const std::map<std::string, std::string> labels = volumeLabels();
    std::vector<Drive> drives;
    for (const mounts::MountPoint& mount : mounts::drives()) {
        Drive drive;
        // Drops a trailing "/" except on "/" itself: "/media/usb/" becomes "/media/usb".
        drive.mountPoint = mount.root.size() > 1 && mount.root.back() == '/'
                               ? mount.root.substr(0, mount.root.size() - 1)
                               : mount.root;
        switch (mount.kind) {
        case mounts::DriveKind::Removable: drive.kind = DriveKind::Removable; break;
        case mounts::DriveKind::Network: drive.kind = DriveKind::Network; break;
        case mounts::DriveKind::CdRom: drive.kind = DriveKind::CdRom; break;
        case mounts::DriveKind::Ram: drive.kind = DriveKind::Ram; break;
        default: drive.kind = DriveKind::Fixed; break;
        }
        if (drive.kind == DriveKind::Network) {
            drive.label = mount.device;  // the share it mounts
        } else if (!mount.device.empty() && mount.device.front() == '/') {
            auto label = labels.find(resolved(mount.device));
            if (label != labels.end()) drive.label = label->second;
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

}  // namespace pickers
