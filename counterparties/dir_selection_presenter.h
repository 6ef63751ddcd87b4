// The single-folder dialog: a folder tree with a "drive" box, starting at the MultiCash data
// folder when it exists.
#pragma once

#include "platform/mounts/mounts.h"
#include "platform/windows/presenter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace counterparties {

struct DirSelectionState {
    std::string caption;
    std::string okText;
    std::string cancelText;
    std::vector<platform::mounts::MountPoint> drives;  // the "drive" box
    std::string currentDrive;                          // the drive root holding the current folder
    std::string currentFolder;                         // without a trailing "/" (except "/")
    bool closed = false;
};

class DirSelectionPresenter : public platform::windows::Presenter<DirSelectionState> {
public:
    explicit DirSelectionPresenter(std::string language);

    // The dialog is shown: texts, drives, and the MultiCash data folder when it is a folder, else
    // the process's current folder.
    void Show();
    // The user moved in the tree or chose a drive (a drive starts at its root).
    void SelectFolder(const std::string& folder);
    void SelectDrive(const std::string& root);
    void Ok();
    void Cancel();

    // The chosen folder when the dialog closed with OK.
    const std::optional<std::string>& Result() const { return result_; }

private:
    std::string language_;
    std::optional<std::string> result_;
};

// The folder the list starts in.
std::string InitialSelectionFolder();

// The drive (mount point) that holds a folder: the longest drive root the folder lies under.
std::string DriveOf(const std::vector<platform::mounts::MountPoint>& drives, const std::string& folder);

using SelectDirectoryFn = std::function<std::optional<std::string>(const std::string& language)>;

}  // namespace counterparties
