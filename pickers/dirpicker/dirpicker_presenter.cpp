/*
 * Holds the folder picker's state and changes it in response to the user's actions. start builds
 * the tree from the drive source and reopens the remembered folder. selectItem and expandItem
 * follow the view, applyPick opens a given path, and takeSelectedFolder writes the selection back
 * under the same registry value. The paths that change state through mutableState end with an
 * explicit publish.
 */
#include "pickers/dirpicker/dirpicker_presenter.h"

#include "pickers/filesel/file_selection_presenter.h"
#include "platform/registry/registry.h"

namespace pickers {

namespace reg = platform::registry;

DirpickerPresenter::DirpickerPresenter(DriveSource drives) : drives_(std::move(drives)) {}

void DirpickerPresenter::start() {
    // A missing registry value reads as an empty path.
    const std::string remembered =
        reg::getString(reg::Hive::CurrentUser, kPickerRegistryKey, kDirpickerLastPathValue).value_or("");
    auto& s = mutableState();
    // Without a drive source the tree is built with no drives.
    s.tree.build(drives_ ? drives_() : std::vector<Drive>{});
    s.selectedItem = -1;
    s.selectedFolder.clear();
    auto drive = s.tree.driveOf(remembered);
    // Only a remembered path that driveOf places below a drive's mount point is reopened;
    // otherwise nothing is selected.
    if (drive && drive->separated) {
        s.tree.expand(FolderTree::kRoot);
        const FolderTree::OpenResult opened = s.tree.openPath(drive->item, drive->rest);
        // The item is selected only when every component of the path matched; otherwise
        // selectedItem stays -1.
        if (opened.matchedAll) {
            s.selectedItem = opened.item;
            s.selectedFolder = s.tree.item(opened.item).path;
        }
        s.tree.expand(drive->item);
    }
    publish();
}

void DirpickerPresenter::selectItem(int id) {
    // An invalid id is ignored without publishing anything.
    if (!state().tree.valid(id)) return;
    update([&](DirpickerState& s) {
        s.selectedItem = id;
        s.selectedFolder = s.tree.item(id).path;
    });
}

void DirpickerPresenter::expandItem(int id) {
    update([&](DirpickerState& s) { s.tree.expand(id); });
}

void DirpickerPresenter::setBackground(uint32_t rgb) {
    update([&](DirpickerState& s) { s.background = rgb; });
}

std::string DirpickerPresenter::takeSelectedFolder() {
    // Writes even an empty selection, replacing the remembered path.
    reg::setString(reg::Hive::CurrentUser, kPickerRegistryKey, kDirpickerLastPathValue, state().selectedFolder);
    return state().selectedFolder;
}

bool DirpickerPresenter::applyPick(std::string_view objectName, std::string_view item) {
    // Only picks aimed at the folder tree are handled; any other object name returns false.
    if (objectName != "FoldersTreeView") return false;
    auto& s = mutableState();
    auto drive = s.tree.driveOf(item);
    if (!drive) return false;
    s.tree.expand(FolderTree::kRoot);
    int target = drive->item;
    // A pick of the drive itself selects the drive's own tree item.
    if (!drive->rest.empty()) {
        const FolderTree::OpenResult opened = s.tree.openPath(drive->item, drive->rest);
        if (!opened.matchedAll) {
            // The expansions made so far are still published before false is returned.
            publish();
            return false;
        }
        target = opened.item;
    }
    s.tree.expand(drive->item);
    s.selectedItem = target;
    s.selectedFolder = s.tree.item(target).path;
    publish();
    return true;
}

}  // namespace pickers
