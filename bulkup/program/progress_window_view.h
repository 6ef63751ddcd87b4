// The progress window as a Qt dialog: template 102 (274 x 108 dialog units) drawn from the
// presenter's state. Button 1 is drawn as two buttons in the same place, one shown at a time:
// "abort" while an upload runs, "close" otherwise, so that a script line waits for the one it
// names. The other controls are "id1001", "id1004" ... after their ids.
#pragma once

#include "bulkup/program/progress_window.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace platform::windows {
class WindowScript;
}

namespace bulkup {

class ProgressWindowView : public QDialog, public WorkerWindow {
public:
    explicit ProgressWindowView(ProgressWindowProgram& program);

    ProgressWindow& presenter() { return presenter_; }

    // From the worker's thread: a blocking call on the window's thread, as a synchronous message.
    void sendProgress(const std::array<unsigned char, kProgressMessageSize>& block) override;
    void enableClose(bool enabled) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    void draw(const ProgressWindowState& state);

    ProgressWindow presenter_;
    QPushButton* close_;
    QPushButton* abort_;
    QPushButton* start_;
    QProgressBar* bar_;
    QLabel* info_;
    QLabel* percent_;
    QCheckBox* check_;
    bool initialised_ = false;
    platform::windows::WindowScript* script_ = nullptr;
};

}  // namespace bulkup
