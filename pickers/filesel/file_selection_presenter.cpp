/*
 * Holds the upload file picker's state and changes it in answer to the view and to scripted picks,
 * publishing each new state for the view to draw. start builds the tree and reopens the remembered
 * folder. Selecting a tree item fills the all-files list, the arrow actions move entries into or
 * out of the selection, and commit turns the selection into full paths through the folder table.
 * Changes to marks or lists end in updateButtons, so the counter and the button states follow the
 * lists.
 */
#include "pickers/filesel/file_selection_presenter.h"

#include <algorithm>

#include "pickers/filesel/file_entries.h"
#include "platform/registry/registry.h"

namespace pickers {

namespace reg = platform::registry;

FileSelectionPresenter::FileSelectionPresenter(DriveSource drives) : drives_(std::move(drives)) {}

void FileSelectionPresenter::start() {
    const std::string remembered =
        reg::getString(reg::Hive::CurrentUser, kPickerRegistryKey, kFilePickerLastPathValue).value_or("");
    auto& s = mutableState();
    // Without a drive source, the tree is built from an empty drive list.
    s.tree.build(drives_ ? drives_() : std::vector<Drive>{});
    s.folderTable.clear();
    updateButtons(s);
    // This first publish shows the bare tree even when the remembered folder has no drive;
    // selectedItem then stays -1.
    publish();
    if (auto drive = s.tree.driveOf(remembered)) {
        s.tree.expand(FolderTree::kRoot);
        const FolderTree::OpenResult opened = s.tree.openPath(drive->item, drive->rest);
        // Reopened as far as the folders still exist: a missing folder leaves its parent selected.
        fillFiles(opened.item);
        s.selectedItem = opened.item;
        s.tree.expand(drive->item);
        publish();
    }
}

void FileSelectionPresenter::fillFiles(int item) {
    auto& s = mutableState();
    // An invalid item leaves currentFolder empty, which opendir fails on, so the list comes out
    // empty.
    s.currentFolder = s.tree.valid(item) ? s.tree.item(item).path : std::string();
    s.allFiles.clear();
    for (FileEntry& entry : listFolderFiles(s.currentFolder))
        s.allFiles.push_back(ListEntry{std::move(entry.name), std::move(entry.text), -1, false});
    s.selectAllFilesEnabled = !s.allFiles.empty();
    // New entries start unmarked, so SelectFile stays off until the user marks one.
    s.selectFileEnabled = false;
}

void FileSelectionPresenter::selectItem(int id) {
    // Ids that are not in the tree are ignored, and nothing is published.
    if (!state().tree.valid(id)) return;
    fillFiles(id);
    mutableState().selectedItem = id;
    publish();
}

void FileSelectionPresenter::expandItem(int id) {
    update([&](FileSelectionState& s) { s.tree.expand(id); });
}

void FileSelectionPresenter::markAllFiles(const std::vector<int>& indices) {
    update([&](FileSelectionState& s) {
        for (auto& entry : s.allFiles) entry.marked = false;
        // Marks are replaced, not added to. Indices outside the list are skipped, so an empty
        // vector unmarks everything.
        for (int i : indices)
            if (i >= 0 && static_cast<size_t>(i) < s.allFiles.size()) s.allFiles[static_cast<size_t>(i)].marked = true;
        updateButtons(s);
    });
}

void FileSelectionPresenter::markSelection(const std::vector<int>& indices) {
    update([&](FileSelectionState& s) {
        for (auto& entry : s.selection) entry.marked = false;
        for (int i : indices)
            if (i >= 0 && static_cast<size_t>(i) < s.selection.size())
                s.selection[static_cast<size_t>(i)].marked = true;
        updateButtons(s);
    });
}

int FileSelectionPresenter::folderIndex(const std::string& folder) {
    auto& table = mutableState().folderTable;
    // Exact comparison: on Linux "Data" and "data" are two folders.
    auto found = std::find(table.begin(), table.end(), folder);
    if (found != table.end()) return static_cast<int>(found - table.begin());
    // The table only grows until start clears it, so the folder indices stored in selection
    // entries keep pointing at the same paths.
    table.push_back(folder);
    return static_cast<int>(table.size() - 1);
}

void FileSelectionPresenter::addEntries(bool onlyMarked) {
    // The current folder gets its index once, for all entries added in this call.
    const int folder = folderIndex(state().currentFolder);
    auto& s = mutableState();
    for (const ListEntry& entry : s.allFiles) {
        if (onlyMarked && !entry.marked) continue;
        // Duplicates are judged by folder index and full text. The same name from another folder,
        // or the same file with a changed size or date, is added again.
        const bool already = std::any_of(s.selection.begin(), s.selection.end(), [&](const ListEntry& picked) {
            return picked.folder == folder && picked.text == entry.text;
        });
        if (already) continue;
        // upper_bound places the new entry after any entry with an equal text, so the selection
        // stays in display order and earlier picks come first among equals.
        auto at = std::upper_bound(
            s.selection.begin(), s.selection.end(), entry.text,
            [](const std::string& text, const ListEntry& e) { return displayLess(text, e.text); });
        s.selection.insert(at, ListEntry{entry.name, entry.text, folder, false});
    }
    updateButtons(s);
    publish();
}

void FileSelectionPresenter::selectFile() { addEntries(true); }
void FileSelectionPresenter::selectAllFiles() { addEntries(false); }

void FileSelectionPresenter::unselectFile() {
    update([&](FileSelectionState& s) {
        std::erase_if(s.selection, [](const ListEntry& e) { return e.marked; });
        updateButtons(s);
    });
}

void FileSelectionPresenter::unselectAllFiles() {
    update([&](FileSelectionState& s) {
        s.selection.clear();
        updateButtons(s);
    });
}

void FileSelectionPresenter::updateButtons(FileSelectionState& s) const {
    auto anyMarked = [](const std::vector<ListEntry>& list) {
        return std::any_of(list.begin(), list.end(), [](const ListEntry& e) { return e.marked; });
    };
    s.countText = std::to_string(s.selection.size());
    s.selectFileEnabled = anyMarked(s.allFiles);
    s.unselectAllFilesEnabled = !s.selection.empty();
    // selectAllFilesEnabled is not touched here; only fillFiles sets it, from whether the folder
    // has any files.
    s.unselectFileEnabled = !s.selection.empty() && anyMarked(s.selection);
}

bool FileSelectionPresenter::setText(int textId, const std::string& text) {
    if (textId < 1 || textId > 3) return false;
    update([&](FileSelectionState& s) { s.labels[static_cast<size_t>(textId - 1)] = text; });
    return true;
}

void FileSelectionPresenter::setBackground(uint32_t rgb) {
    update([&](FileSelectionState& s) { s.background = rgb; });
}

int16_t FileSelectionPresenter::commit(const transfer::ParameterFile& file) {
    std::vector<std::string> paths;
    for (const ListEntry& entry : state().selection)
        paths.push_back(joinPath(state().folderTable.at(static_cast<size_t>(entry.folder)), entry.name));
    transfer::writeFileList(file, transfer::kSectionFileList, paths);
    // The current folder is remembered even when nothing was picked, and start reopens it next
    // time.
    reg::setString(reg::Hive::CurrentUser, kPickerRegistryKey, kFilePickerLastPathValue, state().currentFolder);
    // For example, two picks write two paths and return 1, while an empty selection writes an
    // empty [FileList] and returns 0.
    return paths.empty() ? 0 : 1;
}

std::string FileSelectionPresenter::fileList(const transfer::ParameterFile& file) {
    commit(file);
    std::string joined;
    // The keys are read back as stored in the file rather than taken from the selection. With no
    // picks the result is "".
    for (const std::string& key : transfer::readFileList(file, transfer::kSectionFileList, false)) {
        if (!joined.empty()) joined += '|';
        joined += key;
    }
    return joined;
}

bool FileSelectionPresenter::openFolder(std::string_view path) {
    auto& s = mutableState();
    auto drive = s.tree.driveOf(path);
    if (!drive) return false;
    s.tree.expand(FolderTree::kRoot);
    const FolderTree::OpenResult opened = s.tree.openPath(drive->item, drive->rest);
    s.tree.expand(drive->item);
    fillFiles(opened.item);
    s.selectedItem = opened.item;
    publish();
    // Returns true when every folder of the path was found, or when the path named only the drive.
    // Otherwise the deepest existing folder is still selected and published.
    return opened.matchedAll || drive->rest.empty();
}

bool FileSelectionPresenter::applyPick(std::string_view objectName, std::string_view item) {
    if (objectName == "FoldersTreeView") return openFolder(item);
    const bool inSelection = objectName == "SelectFilesList";
    if (!inSelection && objectName != "AllFilesList") return false;
    bool found = false;
    update([&](FileSelectionState& s) {
        auto& list = inSelection ? s.selection : s.allFiles;
        for (ListEntry& entry : list) {
            // In the selection list, a '/' in the pick makes it compare full paths, which names
            // one folder's entry when several folders hold that file name. Otherwise every entry
            // with that name matches.
            const bool named = (inSelection && item.find('/') != std::string_view::npos)
                                   ? joinPath(s.folderTable.at(static_cast<size_t>(entry.folder)), entry.name) == item
                                   : entry.name == item;
            // Matches are added to the existing marks; nothing is unmarked here.
            if (named) entry.marked = found = true;
        }
        updateButtons(s);
    });
    return found;
}

}  // namespace pickers
