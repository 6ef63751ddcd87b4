/*
 * Shows the folder picker's tree as a Qt widget that passes the user's selections and expansions
 * to a DirpickerPresenter and redraws from each state the presenter publishes. bindView connects
 * the presenter's state to draw, resizeEvent keeps the tree filling the whole panel, and applyPick
 * hands a scripted pick to the presenter.
 */
#include "pickers/dirpicker/dirpicker_view.h"

#include <QPointer>
#include <QResizeEvent>

#include "pickers/common/qt_panel_handle.h"
#include "pickers/dirpicker/dirpicker_view_qt.h"
#include "platform/windows/view.h"

namespace pickers {

DirpickerPanel::DirpickerPanel(DirpickerPresenter& presenter, QWidget* parent)
        : QWidget(parent), presenter_(presenter) {
    setObjectName("Dirpicker");
    setFont(QFont("Verdana", 9));
    setAutoFillBackground(true);
    tree_ = new FolderTreeWidget(this);
    // The tree reports item ids only. The presenter changes the state, and the redraw comes back
    // through draw.
    tree_->onSelected = [this](int id) { presenter_.selectItem(id); };
    tree_->onExpanded = [this](int id) { presenter_.expandItem(id); };
    platform::windows::bindView<DirpickerState>(presenter_, *this,
                                                [this](const DirpickerState& state) { draw(state); });
}

void DirpickerPanel::draw(const DirpickerState& state) {
    tree_->sync(state.tree, state.selectedItem);
    QPalette palette = this->palette();
    // background is 0x00BBGGRR, so the low byte is red. For example, 0x00FF8000 gives red 0x00,
    // green 0x80 and blue 0xFF.
    palette.setColor(QPalette::Window,
                     QColor(static_cast<int>(state.background & 0xFF), static_cast<int>((state.background >> 8) & 0xFF),
                            static_cast<int>((state.background >> 16) & 0xFF)));
    setPalette(palette);
}

void DirpickerPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tree_->setGeometry(0, 0, width(), height());
}

bool DirpickerPanel::applyPick(const QString& objectName, const QString& item) {
    // The UTF-8 byte arrays stay alive for the whole presenter call, which only sees string_views
    // into them.
    const QByteArray name = objectName.toUtf8();
    const QByteArray target = item.toUtf8();
    return presenter_.applyPick(std::string_view(name.constData(), static_cast<size_t>(name.size())),
                                std::string_view(target.constData(), static_cast<size_t>(target.size())));
}

std::unique_ptr<PanelHandle> createDirpickerView(DirpickerPresenter& presenter, void* parentWidget) {
    return std::make_unique<QtPanelHandle>(new DirpickerPanel(presenter, static_cast<QWidget*>(parentWidget)));
}

}  // namespace pickers
