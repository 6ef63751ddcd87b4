// The upload file picker's panel without Qt: the folder tree, the files of the current folder,
// the picks (possibly from several folders), the four arrow buttons' states, and what "Commit"
// writes to the upload parameter file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pickers/tree/drives.h"
#include "pickers/tree/folder_tree.h"
#include "platform/windows/presenter.h"
#include "transfer-common/parameter_file.h"

namespace pickers {

// HKCU: the folder the file picker showed last.
inline constexpr const char* kPickerRegistryKey = "Software\\Velmar\\Zelt6";
inline constexpr const char* kFilePickerLastPathValue = "MUploadLastUsedPath";

struct ListEntry {
    std::string name;  // file name
    std::string text;  // "name<TAB>size<TAB>date"
    int folder = -1;   // selection list: index into the folder table
    bool marked = false;
};

struct FileSelectionState {
    FolderTree tree;
    int selectedItem = -1;             // tree item, -1 for none
    std::string currentFolder;         // the folder the all-files list shows
    std::vector<ListEntry> allFiles;   // display order
    std::vector<ListEntry> selection;  // display order
    std::vector<std::string> folderTable;
    // Labels above the tree, the all-files list and the selection list (SetText 1, 2, 3).
    std::array<std::string, 3> labels;
    std::string countText = "0";
    bool selectFileEnabled = false;
    bool selectAllFilesEnabled = false;
    bool unselectAllFilesEnabled = false;
    bool unselectFileEnabled = false;
    uint32_t background = 0xFFFFFF;  // RGB, 0x00BBGGRR
};

class FileSelectionPresenter : public platform::windows::Presenter<FileSelectionState> {
public:
    explicit FileSelectionPresenter(DriveSource drives);

    // Panel start-up: builds the tree and reopens "MUploadLastUsedPath" below its drive.
    void start();

    // The user selects or expands a tree item.
    void selectItem(int id);
    void expandItem(int id);

    // The marked entries of each list, by index in display order.
    void markAllFiles(const std::vector<int>& indices);
    void markSelection(const std::vector<int>& indices);

    void selectFile();        // "SelectFile": the marked entries of the all-files list
    void selectAllFiles();    // "SelectAllFiles"
    void unselectFile();      // "UnselectFile": the marked entries of the selection list
    void unselectAllFiles();  // "UnselectAllFiles"

    // SetText: 1 the tree's label, 2 the all-files list's, 3 the selection list's; false for other ids.
    bool setText(int textId, const std::string& text);
    void setBackground(uint32_t rgb);

    // Rewrites [FileList] with the picks, in list order, and remembers the current folder. 1 when
    // at least one file was written, else 0.
    int16_t commit(const transfer::ParameterFile& file);
    // Commits, then the [FileList] keys as stored (escaped), joined with "|".
    std::string fileList(const transfer::ParameterFile& file);

    // A scripted pick "<object name>:<item>": "FoldersTreeView:/abs/folder" opens and selects the
    // folder; "AllFilesList:<name>" and "SelectFilesList:<name>" mark the entries of that file name
    // (in the selection list "<folder>/<name>" names one folder's entry). False when the line is
    // not such a pick or names nothing here.
    bool applyPick(std::string_view objectName, std::string_view item);

    // Opens an absolute folder path in the tree and selects the deepest folder reached; false when
    // no drive holds it.
    bool openFolder(std::string_view path);

private:
    void fillFiles(int item);
    void addEntries(bool onlyMarked);
    void updateButtons(FileSelectionState& s) const;
    int folderIndex(const std::string& folder);

    DriveSource drives_;
};

}  // namespace pickers
