// The folder picker's panel without Qt: the drive and folder tree alone (hidden folders shown)
// and the folder the user selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pickers/tree/drives.h"
#include "pickers/tree/folder_tree.h"
#include "platform/windows/presenter.h"

namespace pickers {

// HKCU "Software\Velmar\Zelt6": the folder the folder picker returned last.
inline constexpr const char* kDirpickerLastPathValue = "DirpickerLastUsedPath";

struct DirpickerState {
    FolderTree tree{TreeOptions{true, true}};
    int selectedItem = -1;
    std::string selectedFolder;  // empty until the user (or the remembered path) selects one
    uint32_t background = 0xFFFFFF;
};

class DirpickerPresenter : public platform::windows::Presenter<DirpickerState> {
public:
    explicit DirpickerPresenter(DriveSource drives);

    // Builds the tree and reopens "DirpickerLastUsedPath" when it names a folder below a drive's
    // mount point ("/media/usb/Data"); a drive's own path leaves the root collapsed.
    void start();

    void selectItem(int id);
    void expandItem(int id);
    void setBackground(uint32_t rgb);

    // GetSelectedFolder: remembers the selected folder (also an empty one) and returns it.
    std::string takeSelectedFolder();

    // "FoldersTreeView:/abs/folder" opens and selects that folder; false when it is not there.
    bool applyPick(std::string_view objectName, std::string_view item);

private:
    DriveSource drives_;
};

}  // namespace pickers
