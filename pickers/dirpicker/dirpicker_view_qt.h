// The Qt panel of the folder picker (kept in a header of its own for moc).
#pragma once

#include <QWidget>

#include "pickers/common/folder_tree_widget.h"
#include "pickers/dirpicker/dirpicker_presenter.h"

namespace pickers {

class DirpickerPanel : public QWidget {
    Q_OBJECT
public:
    DirpickerPanel(DirpickerPresenter& presenter, QWidget* parent);

public slots:
    bool applyPick(const QString& objectName, const QString& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void draw(const DirpickerState& state);

    DirpickerPresenter& presenter_;
    FolderTreeWidget* tree_;
};

}  // namespace pickers
