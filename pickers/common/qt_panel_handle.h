// PanelHandle over a Qt widget: deletes the panel with the handle unless its window went first.
#pragma once

#include <QPointer>
#include <QWidget>

#include "pickers/common/panel_handle.h"

namespace pickers {

class QtPanelHandle : public PanelHandle {
public:
    explicit QtPanelHandle(QWidget* panel) : panel_(panel) {}
    ~QtPanelHandle() override { delete panel_.data(); }
    void* widget() const override { return panel_.data(); }

private:
    QPointer<QWidget> panel_;
};

}  // namespace pickers
