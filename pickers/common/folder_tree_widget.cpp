/*
 * Draws a FolderTree incrementally in a QTreeWidget. sync adds a widget item for each tree item
 * not yet drawn, stores its tree id in UserRole data, opens items that became expanded and moves
 * the current item. The syncing_ flag keeps these programmatic changes from reaching the
 * onExpanded and onSelected callbacks, so only the user's expansions and selections are reported,
 * as tree ids.
 */
#include "pickers/common/folder_tree_widget.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace pickers {

namespace {

// Two filled paths on 20 x 20: the back with its tab, then the front, which is slanted for the
// open image.
QPixmap drawFolder(bool open) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8a, 0x6a, 0x10), 1));
    // The tab and the back of the folder.
    p.setBrush(QColor(0xe8, 0xb8, 0x30));
    QPainterPath back;
    back.moveTo(2, 5);
    back.lineTo(7, 5);
    back.lineTo(9, 7);
    back.lineTo(17, 7);
    back.lineTo(17, 16);
    back.lineTo(2, 16);
    back.closeSubpath();
    p.drawPath(back);
    // The front: flat when closed, tilted open when selected.
    p.setBrush(open ? QColor(0xff, 0xe0, 0x80) : QColor(0xf8, 0xd0, 0x50));
    QPainterPath front;
    if (open) {
        front.moveTo(4.5, 9.5);
        front.lineTo(19, 9.5);
        front.lineTo(16.5, 16);
        front.lineTo(2, 16);
    } else {
        front.moveTo(2, 9);
        front.lineTo(17, 9);
        front.lineTo(17, 16);
        front.lineTo(2, 16);
    }
    front.closeSubpath();
    p.drawPath(front);
    return pixmap;
}

}  // namespace

QIcon folderIcon() {
    QIcon icon;
    icon.addPixmap(drawFolder(false), QIcon::Normal, QIcon::Off);
    // The open image is used only in Selected mode, so only the selected row's folder looks open.
    icon.addPixmap(drawFolder(true), QIcon::Selected, QIcon::Off);
    return icon;
}

FolderTreeWidget::FolderTreeWidget(QWidget* parent) : QTreeWidget(parent), icon_(folderIcon()) {
    setObjectName("FoldersTreeView");
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(20, 20));
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    // Signals raised during sync are dropped, so only the user's own actions reach the callbacks;
    // a callback that is not set is skipped.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!syncing_ && onExpanded) onExpanded(idOf(item));
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (!syncing_ && current && onSelected) onSelected(idOf(current));
    });
}

int FolderTreeWidget::idOf(const QTreeWidgetItem* item) const {
    // -1 for no item; otherwise the tree id that sync stored.
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void FolderTreeWidget::sync(const FolderTree& tree, int selectedItem) {
    syncing_ = true;
    const auto& all = tree.items();
    // The tree is assumed to grow only by appending, so a shorter tree means it was rebuilt and
    // every widget item is dropped.
    if (all.size() < items_.size()) {  // rebuilt from scratch
        clear();
        items_.clear();
        expanded_.clear();
    }
    // Each parent's id must be lower than its children's, so that items_[parent] already exists
    // when a child is created.
    for (size_t id = items_.size(); id < all.size(); ++id) {
        const TreeItem& source = all[id];
        QTreeWidgetItem* item = source.parent < 0 ? new QTreeWidgetItem(this)
                                                  : new QTreeWidgetItem(items_[static_cast<size_t>(source.parent)]);
        item->setText(0, QString::fromUtf8(source.text.data(), static_cast<qsizetype>(source.text.size())));
        item->setData(0, Qt::UserRole, static_cast<int>(id));
        item->setIcon(0, icon_);
        items_.push_back(item);
        expanded_.push_back(false);
    }
    // Only a newly expanded item is opened: one the user collapsed stays collapsed.
    for (size_t id = 0; id < all.size(); ++id) {
        if (all[id].expanded && !expanded_[id]) items_[id]->setExpanded(true);
        // The flag is recorded even when false, so an item the presenter collapses and later
        // expands again is reopened.
        expanded_[id] = all[id].expanded;
    }
    // A negative or out-of-range selection leaves the current item as it is; an item that is
    // already current is not scrolled to again.
    if (selectedItem >= 0 && static_cast<size_t>(selectedItem) < items_.size()) {
        if (currentItem() != items_[static_cast<size_t>(selectedItem)]) {
            setCurrentItem(items_[static_cast<size_t>(selectedItem)]);
            scrollToItem(items_[static_cast<size_t>(selectedItem)]);
        }
    }
    syncing_ = false;
}

}  // namespace pickers
