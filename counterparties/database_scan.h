// The search of every fixed disk for folders that hold a counterparties database.
#pragma once

#include "platform/mounts/mounts.h"

#include <string>
#include <vector>

namespace counterparties {

// What the scan tells the form that runs it, and asks it.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // A folder is about to be searched (the path as reached, before a "/" is added).
    virtual void FolderEntered(const std::string& folder) = 0;
    // The folder (ending with "/") holds a database of this kind (kLZVDatabase or kRFTDatabase).
    virtual void DatabaseFound(const std::string& folder, int kind) = 0;
    // Called once per folder after its databases are reported: the form lets its window repaint
    // and take a press of Stop.
    virtual void Idle() = 0;
    // Read at the start of each folder, between drives and between the entries of a folder.
    virtual bool StopRequested() = 0;
};

enum class ScanOutcome { Finished, Interrupted };

// Scans the root of every fixed drive of the table, in table order. Each drive is searched from
// its root down, staying on its own file system (a folder of another device, or a mount point of
// the table, is left to its own drive), hidden folders included; folders that cannot be read are
// passed over, symbolic links are never followed. Subfolders are searched in name order. A folder
// with "LZVEMPF.ZDB" and "LZVBANK.ZDB" gives an LZV row, one with "RFTEMPF.ZDB" an RFT row (LZV
// first when it has both).
ScanOutcome ScanFixedDisks(const std::vector<platform::mounts::MountPoint>& mountTable, ScanObserver& observer);

// One folder and everything under it on its file system; mountRoots are the mount points (with
// "/") that the search does not enter.
void ScanFolderTree(const std::string& root, const std::vector<std::string>& mountRoots, ScanObserver& observer);

}  // namespace counterparties
