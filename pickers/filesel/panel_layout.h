// Where the file picker's panel puts its parts for a control area of w x h pixels.
#pragma once

#include <array>

namespace pickers {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct PanelLayout {
    Rect tree;            // "FoldersTreeView"
    Rect treeLabel;       // 210
    Rect allFiles;        // "AllFilesList"
    Rect allFilesLabel;   // 212
    Rect selection;       // "SelectFilesList"
    Rect countLabel;      // 213
    Rect selectionLabel;  // 211
    // "SelectFile", "SelectAllFiles", "UnselectAllFiles", "UnselectFile"
    std::array<Rect, 4> buttons;
    // Tab stops of both lists, in dialog units.
    std::array<int, 3> tabStops;
};

PanelLayout panelLayout(int width, int height);

// The tab stops the lists get when the panel starts, before it is first laid out.
inline constexpr std::array<int, 3> kInitialTabStops = {120, 160, 190};

}  // namespace pickers
