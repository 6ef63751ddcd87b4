// The single-folder dialog in Qt: a folder tree, the "drive" box under it, OK and Cancel.
#pragma once

#include "counterparties/dir_selection_presenter.h"

#include <QDialog>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace counterparties {

class DirSelectionWindow : public QDialog {
public:
    explicit DirSelectionWindow(std::string language, QWidget* parent = nullptr);

    DirSelectionPresenter& presenter() { return presenter_; }

protected:
    void reject() override;

private:
    void draw(const DirSelectionState& state);

    DirSelectionPresenter presenter_;
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QComboBox* drives_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool drawing_ = false;
};

}  // namespace counterparties
