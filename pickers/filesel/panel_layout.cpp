/*
 * Computes the pixel rectangles of the file picker's panel from its size: a tree across 35% of the
 * width on the left, two equal lists stacked on the right with four buttons between them, and tab
 * stops scaled to list width.
 */
#include "pickers/filesel/panel_layout.h"

#include <cstddef>

namespace pickers {

PanelLayout panelLayout(int w, int h) {
    PanelLayout l;
    const int t = w * 35 / 100;
    l.tree = {1, 17, t, h - 18};
    l.treeLabel = {1, 1, t, 16};
    const int x = t + 16;
    const int r = w - x - 1;
    // For h = 477, e = 200: allFiles spans y 17 to 216 and selection y 276 to 475.
    const int e = (h - 77) / 2;
    l.allFiles = {x, 17, r, e};
    l.allFilesLabel = {x, 1, r, 16};
    l.selection = {x, h - e - 1, r, e};
    l.countLabel = {x, h - e - 17, 40, 16};
    l.selectionLabel = {t + 56, h - e - 17, r, 16};
    const int buttonY = (h - 47) / 2 + 17;
    const int x0 = x + (r - 184) / 2;
    const int offsets[4] = {0, 46, 107, 153};
    for (int i = 0; i < 4; ++i) l.buttons[static_cast<size_t>(i)] = {x0 + offsets[i], buttonY, 31, 29};
    const int u = r * 190 / 410;
    l.tabStops = {u - 70, u - 30, u};
    return l;
}

}  // namespace pickers
