// The download program's dialog (template 102) as a Qt view of BulkdownDialogPresenter, and the
// dialog mode that runs it: start-up when it opens, the run on its own thread reporting through
// synchronous notifications, OK to end.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

#include "bulkdown/dialog/bulkdown_dialog_presenter.h"
#include "bulkdown/program/download_startup.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace bulkdown {

// Draws the presenter's state and hands the buttons' clicks to it. Widgets carry object names:
// "id1003" label, "id1001" destination folder, "id1000" list, "note" the text beside the list,
// "start" or "stop" the Start/Stop button (after what it does now), "ok".
class CBulkdownDlg : public QDialog {
public:
    explicit CBulkdownDlg(BulkdownDialogPresenter& presenter, QWidget* parent = nullptr);

    // Positions of template 102 in dialog units, converted with the dialog font's base units.
    QRect dialogUnits(int x, int y, int width, int height) const;

    // Called instead of closing while a download runs (Esc, the close box); returns once the run
    // has ended. Set by the dialog mode.
    std::function<void()> onCloseWhileDownloading;

protected:
    void reject() override;

private:
    void draw(const BulkdownDialogState& state);

    BulkdownDialogPresenter& presenter_;
    QLabel* label_;
    QLineEdit* destination_;
    QListWidget* names_;
    QLabel* note_;
    QPushButton* startStop_;
    QPushButton* ok_;
};

// The dialog mode's parts wired together: presenter, view and the download run, whose
// notifications reach the dialog by blocking calls on the GUI thread.
class BulkdownDialogSession {
public:
    explicit BulkdownDialogSession(DownloadProgram& program);
    ~BulkdownDialogSession();

    // Opens the dialog after the start-up, and starts the download at once when it succeeded.
    void open(bool startupSucceeded);
    // Shows the dialog modally until it closes; returns once no run goes on.
    void exec();

    CBulkdownDlg& view() { return *view_; }
    BulkdownDialogPresenter& presenter() { return *presenter_; }
    bool downloadRuns() const { return worker_ && worker_->running(); }

private:
    void closeWhileDownloading();

    DownloadProgram& program_;
    std::atomic<bool> dialogGone_{false};
    std::unique_ptr<DownloadWorker> worker_;
    std::unique_ptr<BulkdownDialogPresenter> presenter_;
    std::unique_ptr<CBulkdownDlg> view_;
};

// The dialog mode of the program: Qt backend, start-up, dialog, clean-up.
void runDialogDownload(DownloadProgram& program, int argc, char** argv);

}  // namespace bulkdown
