#include "counterparties/database_scan.h"

#include "counterparties/database_files.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace counterparties {
namespace {

struct FolderContents {
    bool lzvCounterparties = false;
    bool lzvBanks = false;
    bool rftCounterparties = false;
    std::vector<std::string> subfolders;
};

// Whether an entry of an open folder is a file as FileExists sees it: anything but a folder,
// a link counting by what it points to (a dangling link counts as a file).
bool entryIsFile(int folderFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return false;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return true;
    struct stat target {};
    if (::fstatat(folderFd, entry.d_name, &target, 0) == 0) return !S_ISDIR(target.st_mode);
    return ::fstatat(folderFd, entry.d_name, &target, AT_SYMLINK_NOFOLLOW) == 0;
}

bool entryIsFolder(int folderFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;  // links included: never followed
    struct stat status {};
    return ::fstatat(folderFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

enum class ReadResult { Listed, Unreadable, OtherDevice };

// Reads one folder: the database files it holds and its subfolders. A folder of another device
// than `device` is not read (checkDevice), else deviceOut receives the folder's device.
ReadResult readFolder(const std::string& path, dev_t device, bool checkDevice, FolderContents& contents,
                      dev_t* deviceOut) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat status {};
        if (checkDevice && ::lstat(path.c_str(), &status) == 0 && status.st_dev != device)
            return ReadResult::OtherDevice;
        return ReadResult::Unreadable;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    if (checkDevice && status.st_dev != device) {
        ::close(fd);
        return ReadResult::OtherDevice;
    }
    if (deviceOut) *deviceOut = status.st_dev;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    while (const dirent* entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name == kLZVCounterpartiesFile) contents.lzvCounterparties = entryIsFile(fd, *entry);
        else if (name == kLZVBankFile) contents.lzvBanks = entryIsFile(fd, *entry);
        else if (name == kRFTCounterpartiesFile) contents.rftCounterparties = entryIsFile(fd, *entry);
        else if (entryIsFolder(fd, *entry)) contents.subfolders.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(contents.subfolders.begin(), contents.subfolders.end());
    return ReadResult::Listed;
}

// A folder that can be passed through but not listed: its database files are looked up by name.
void probeUnlistableFolder(const std::string& folder, FolderContents& contents) {
    contents.lzvCounterparties = FileExists(folder + std::string(kLZVCounterpartiesFile));
    contents.lzvBanks = FileExists(folder + std::string(kLZVBankFile));
    contents.rftCounterparties = FileExists(folder + std::string(kRFTCounterpartiesFile));
}

}  // namespace

void ScanFolderTree(const std::string& root, const std::vector<std::string>& mountRoots, ScanObserver& observer) {
    const std::unordered_set<std::string> otherMounts(mountRoots.begin(), mountRoots.end());
    const std::string rootFolder = WithTrailingSeparator(root);

    // Depth first, in the order a recursive search takes: each folder before the folders under it.
    struct Pending {
        std::string shown;   // as reached, for the status bar
        std::string folder;  // with "/"
    };
    std::vector<Pending> pending{{root, rootFolder}};
    dev_t device = 0;
    bool first = true;
    while (!pending.empty()) {
        if (observer.StopRequested()) return;
        Pending next = std::move(pending.back());
        pending.pop_back();
        FolderContents contents;
        ReadResult read = readFolder(next.folder, device, !first, contents, first ? &device : nullptr);
        if (read == ReadResult::OtherDevice) continue;        // searched as its own drive, if it is one
        if (read == ReadResult::Unreadable && first) return;  // the root is no folder
        observer.FolderEntered(next.shown);
        if (read == ReadResult::Unreadable) {
            probeUnlistableFolder(next.folder, contents);
            contents.subfolders.clear();
        }
        first = false;
        if (contents.lzvCounterparties && contents.lzvBanks) observer.DatabaseFound(next.folder, kLZVDatabase);
        if (contents.rftCounterparties) observer.DatabaseFound(next.folder, kRFTDatabase);
        observer.Idle();

        for (auto name = contents.subfolders.rbegin(); name != contents.subfolders.rend(); ++name) {
            std::string child = next.folder + *name;
            std::string childFolder = child + '/';
            if (otherMounts.contains(childFolder)) continue;
            pending.push_back({std::move(child), std::move(childFolder)});
        }
    }
}

ScanOutcome ScanFixedDisks(const std::vector<platform::mounts::MountPoint>& mountTable, ScanObserver& observer) {
    std::vector<std::string> mountRoots;
    for (const auto& mount : mountTable) mountRoots.push_back(mount.root);
    for (const auto& mount : mountTable) {
        if (observer.StopRequested()) break;
        if (mount.kind != platform::mounts::DriveKind::Fixed) continue;
        ScanFolderTree(mount.root, mountRoots, observer);
    }
    return observer.StopRequested() ? ScanOutcome::Interrupted : ScanOutcome::Finished;
}

}  // namespace counterparties
