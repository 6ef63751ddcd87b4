/*
 * A Qt dialog for choosing one folder, drawn entirely from the presenter's DirSelectionState.
 * Actions on the tree, the drive box and the buttons go to the presenter, and bindView passes each
 * new state to draw. draw pushes the captions, drives and current folder back into the widgets,
 * and drawing_ keeps those updates from echoing back as user choices. When the state says closed,
 * draw ends the dialog by accepting or rejecting according to Result.
 */
#include "counterparties/qt/dir_selection_window.h"

#include "platform/windows/view.h"
#include "platform/windows/window_script.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace counterparties {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DirSelectionWindow::DirSelectionWindow(std::string language, QWidget* parent)
        : QDialog(parent), presenter_(std::move(language)) {
    setObjectName("FormDirSelection");
    setFixedSize(349, 384);

    model_ = new QFileSystemModel(this);
    // Only directories are listed, hidden ones included, without symbolic links or the "." and
    // ".." entries.
    model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    model_->setRootPath("/");
    tree_ = new QTreeView(this);
    tree_->setObjectName("DirectoryListBox1");
    tree_->setModel(model_);
    // Only the name column stays; the size, type and date columns of the file system model are
    // hidden.
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    tree_->header()->hide();
    tree_->setFixedSize(281, 273);

    drives_ = new QComboBox(this);
    drives_->setObjectName("DriveComboBox1");
    drives_->setFixedWidth(281);

    ok_ = new QPushButton(this);
    ok_->setObjectName("ButtonOk");
    ok_->setDefault(true);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName("ButtonCancel");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(tree_);
    layout->addWidget(drives_);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        // Ignored during draw, where setCurrentIndex would otherwise report the presenter's own
        // folder back to it as a new choice.
        if (!drawing_ && index.isValid()) presenter_.SelectFolder(model_->filePath(index).toStdString());
    });
    connect(drives_, &QComboBox::activated, this, [this](int index) {
        if (!drawing_ && index >= 0) presenter_.SelectDrive(drives_->itemData(index).toString().toStdString());
    });
    connect(ok_, &QPushButton::clicked, this, [this] { presenter_.Ok(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.Cancel(); });
    presenter_.Show();  // texts and the starting folder before the window is first drawn
    platform::windows::WindowScript::attach(*this, "FormDirSelection");
    platform::windows::bindView<DirSelectionState>(presenter_, *this,
                                                   [this](const DirSelectionState& state) { draw(state); });
}

void DirSelectionWindow::reject() {
    // Escape and the title-bar close reach the presenter as Cancel; the closed test avoids
    // cancelling a presenter that has already finished.
    if (!presenter_.state().closed) presenter_.Cancel();
    QDialog::reject();
}

void DirSelectionWindow::draw(const DirSelectionState& state) {
    drawing_ = true;
    setWindowTitle(text(state.caption));
    ok_->setText(text(state.okText));
    cancel_->setText(text(state.cancelText));
    // The drive list is rebuilt only when its count changes. Each item holds the root as both its
    // text and its data, and findData looks the root up by that data.
    if (drives_->count() != static_cast<int>(state.drives.size())) {
        drives_->clear();
        for (const auto& drive : state.drives) drives_->addItem(text(drive.root), text(drive.root));
    }
    drives_->setCurrentIndex(drives_->findData(text(state.currentDrive)));
    if (!state.currentFolder.empty()) {
        QModelIndex index = model_->index(text(state.currentFolder));
        if (index.isValid() && tree_->currentIndex() != index) {
            tree_->setCurrentIndex(index);
            tree_->scrollTo(index);
        }
    }
    drawing_ = false;
    if (state.closed && isVisible()) {
        // The base reject is called by name, skipping the override above, so Cancel is not sent
        // again to a closed presenter.
        if (presenter_.Result()) accept();
        else QDialog::reject();
    }
}

}  // namespace counterparties
