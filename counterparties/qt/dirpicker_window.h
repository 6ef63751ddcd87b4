// The folder search form in Qt: a band with the explanation and the Stop and Go buttons, the grid
// of databases found with a check box each, and a status bar.
#pragma once

#include "counterparties/dirpicker_presenter.h"

#include <QDialog>

class QLabel;
class QTableWidget;
class QToolButton;
class QWidget;

namespace platform::windows {
class WindowScript;
}

namespace counterparties {

class DirpickerWindow : public QDialog {
public:
    DirpickerWindow(std::string language, DirpickerPresenter::MountTableSource mountTable, QWidget* parent = nullptr);
    ~DirpickerWindow() override;

    DirpickerPresenter& presenter() { return presenter_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void draw(const DirpickerState& state);
    void pump();

    DirpickerPresenter presenter_;
    QLabel* message_ = nullptr;
    QWidget* toolPanel_ = nullptr;
    QToolButton* stop_ = nullptr;
    QToolButton* go_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* status_ = nullptr;
    platform::windows::WindowScript* script_ = nullptr;
    bool busyCursor_ = false;
    bool drawing_ = false;
    bool activationQueued_ = false;
    qint64 lastPump_ = -1;
    size_t rowsShown_ = 0;
};

}  // namespace counterparties
