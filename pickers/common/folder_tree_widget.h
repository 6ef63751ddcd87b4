// The Qt drawing of a FolderTree: one QTreeWidgetItem per tree item, added as the tree grows,
// with our folder images. The user's selections and expansions come back as item ids.
#pragma once

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "pickers/tree/folder_tree.h"

namespace pickers {

class FolderTreeWidget : public QTreeWidget {
public:
    explicit FolderTreeWidget(QWidget* parent);

    // Draws the tree as it is now: new items, expanded flags, the selected item.
    void sync(const FolderTree& tree, int selectedItem);

    std::function<void(int)> onSelected;
    std::function<void(int)> onExpanded;

private:
    int idOf(const QTreeWidgetItem* item) const;

    QIcon icon_;
    std::vector<QTreeWidgetItem*> items_;
    std::vector<bool> expanded_;  // the presenter's flags as last drawn
    bool syncing_ = false;
};

// Our artwork: a closed folder (image 0) and an open one for the selected item (image 1), 20 x 20.
QIcon folderIcon();

}  // namespace pickers
