// The Qt panel of the file picker (kept in a header of its own for moc).
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>

#include "pickers/common/folder_tree_widget.h"
#include "pickers/filesel/file_selection_presenter.h"

namespace pickers {

// Draws "name<TAB>size<TAB>date" with each part at its tab stop, as a list box with tab stops does.
class TabStopDelegate : public QStyledItemDelegate {
public:
    explicit TabStopDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    void setTabStops(const std::array<int, 3>& dialogUnits) { tabStops_ = dialogUnits; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::array<int, 3> tabStops_{};
};

class FileSelectionPanel : public QWidget {
    Q_OBJECT
public:
    FileSelectionPanel(FileSelectionPresenter& presenter, QWidget* parent);

public slots:
    // A scripted pick, "<object name>:<item>" split in two; false when it names nothing here.
    bool applyPick(const QString& objectName, const QString& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void draw(const FileSelectionState& state);
    static void fillList(QListWidget* list, const std::vector<ListEntry>& entries);
    static std::vector<int> markedRows(QListWidget* list);

    FileSelectionPresenter& presenter_;
    FolderTreeWidget* tree_;
    QListWidget* allFiles_;
    QListWidget* selection_;
    std::array<QPushButton*, 4> buttons_{};  // SelectFile, SelectAllFiles, UnselectAllFiles, UnselectFile
    QLabel* treeLabel_;
    QLabel* allFilesLabel_;
    QLabel* selectionLabel_;
    QLabel* countLabel_;
    TabStopDelegate* delegate_;
    bool drawing_ = false;
};

}  // namespace pickers
