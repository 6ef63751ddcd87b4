/*
 * Puts the bulk download dialog on screen with Qt and ties it to its presenter, the download
 * worker and the program's parameter file. CBulkdownDlg lays out the widgets in dialog units,
 * redraws them from each BulkdownDialogState and forwards button presses and closing.
 * BulkdownDialogSession builds the presenter's actions around the worker, owns presenter, view and
 * worker, and sets dialogGone_ once the dialog is over so late notifications are dropped. The
 * order needed is construction, open, exec, then destruction, which stops and waits for the
 * worker.
 */
#include "bulkdown/program/bulkdown_dialog_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/ui.h"
#include "platform/windows/gui_thread.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/parameter_file.h"

namespace bulkdown {
namespace {

// The size is passed explicitly, so the conversion does not depend on a terminating zero.
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CBulkdownDlg::CBulkdownDlg(BulkdownDialogPresenter& presenter, QWidget* parent)
        : QDialog(parent), presenter_(presenter) {
    setObjectName("bulkdown");
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);
    const QIcon icon = style()->standardIcon(QStyle::SP_ArrowDown);
    setWindowIcon(icon);

    label_ = new QLabel(this);
    // Object names follow the control identifiers of dialog template 102 (1003, 1001, 1000); the
    // window script attached in the session may find widgets by these names.
    label_->setObjectName("id1003");
    label_->setGeometry(dialogUnits(7, 7, 417, 8));

    destination_ = new QLineEdit(this);
    destination_->setObjectName("id1001");
    destination_->setReadOnly(true);
    destination_->setMaxLength(500);
    destination_->setGeometry(dialogUnits(7, 17, 417, 14));

    names_ = new QListWidget(this);
    names_->setObjectName("id1000");
    names_->setSelectionMode(QAbstractItemView::NoSelection);
    names_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    names_->setGeometry(dialogUnits(7, 41, 296, 151));

    note_ = new QLabel(this);
    note_->setObjectName("note");
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setGeometry(dialogUnits(311, 42, 113, 107));

    startStop_ = new QPushButton(this);
    startStop_->setGeometry(dialogUnits(311, 154, 113, 14));
    startStop_->setAutoDefault(false);

    ok_ = new QPushButton(this);
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    ok_->setGeometry(dialogUnits(311, 176, 113, 14));

    // The dialog's size is also in dialog units and fixed, so the layout does not move with
    // resizing.
    const QRect frame = dialogUnits(0, 0, 431, 199);
    setFixedSize(frame.size());

    connect(startStop_, &QPushButton::clicked, this, [this] { presenter_.pressStartStop(); });
    connect(ok_, &QPushButton::clicked, this, [this] { presenter_.pressOk(); });
    // draw runs whenever the presenter's state changes through the view binding.
    platform::windows::bindView<BulkdownDialogState>(presenter_, *this,
                                                     [this](const BulkdownDialogState& s) { draw(s); });
}

QRect CBulkdownDlg::dialogUnits(int x, int y, int width, int height) const {
    // Dialog units: a quarter of the font's average character width, an eighth of its height.
    const QFontMetrics metrics(font());
    const int baseX = metrics.averageCharWidth();
    const int baseY = metrics.height();
    // Example: with an average character width of 6 and a height of 13, x = 7 gives 7 * 6 / 4 = 10
    // pixels and y = 17 gives 17 * 13 / 8 = 27.
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void CBulkdownDlg::draw(const BulkdownDialogState& s) {
    setWindowTitle(qt(s.caption));
    label_->setText(qt(s.label));
    destination_->setText(qt(s.destination));
    // The list is rebuilt only when its length differs from the state's; the presenter only ever
    // appends names, then re-sorts.
    if (names_->count() != static_cast<int>(s.names.size())) {
        names_->clear();
        for (const std::string& name : s.names) names_->addItem(qt(name));
    }
    note_->setText(qt(s.note));
    // The button's object name follows the running state, while its visible text comes from the
    // language module.
    startStop_->setObjectName(s.downloading ? "stop" : "start");
    startStop_->setText(qt(s.startStopText));
    startStop_->setVisible(s.startStopVisible);
    startStop_->setEnabled(s.startStopEnabled);
    ok_->setText(qt(s.okText));
    ok_->setEnabled(s.okEnabled);
}

void CBulkdownDlg::reject() {
    // Closing the window during a run first stops the run and waits for it, and only then rejects
    // the dialog.
    if (presenter_.state().downloading && onCloseWhileDownloading) onCloseWhileDownloading();
    QDialog::reject();
}

BulkdownDialogSession::BulkdownDialogSession(DownloadProgram& program) : program_(program) {
    DialogActions actions;
    actions.writeState = [](transfer::TransferState state) {
        transfer::writeState(transfer::downloadParameterFile(), state);
    };
    actions.startRun = [this] {
        worker_->start(
            [this](uintptr_t dataId, const void* data, std::size_t size) {
                // The flag is checked before moving to the GUI thread and again there, since the
                // dialog may end in between.
                if (dialogGone_) return;
                platform::windows::callOnGuiThread([&] {
                    if (!dialogGone_) presenter_->receive(dataId, data, size);
                });
            },
            program_.token, program_.resumeMode);
    };
    actions.requestStop = [this] { worker_->requestStop(); };
    actions.showMessage = [](const std::string& text) {
        platform::ui::messageBox(kProgramName, text, platform::ui::MB_OK);
    };
    actions.unpackedNames = [this] { return worker_->unpackedNames(); };
    actions.restoreIfMinimised = [this] {
        if (view_->isMinimized()) view_->showNormal();
    };
    actions.close = [this] { view_->accept(); };

    // The presenter comes before the view, because the view binds to it when constructed.
    presenter_ = std::make_unique<BulkdownDialogPresenter>(program_.texts, std::move(actions));
    view_ = std::make_unique<CBulkdownDlg>(*presenter_);
    view_->onCloseWhileDownloading = [this] { closeWhileDownloading(); };
    platform::windows::WindowScript::attach(*view_, "bulkdown");
}

BulkdownDialogSession::~BulkdownDialogSession() {
    dialogGone_ = true;
    if (worker_) {
        worker_->requestStop();
        worker_->wait();
    }
}

void BulkdownDialogSession::open(bool startupSucceeded) {
    // The worker must exist before the presenter can press Start/Stop, whose startRun action uses
    // worker_.
    worker_ = std::make_unique<DownloadWorker>(program_.settings);
    const bool startNow = presenter_->open(startupSucceeded, program_.destination, program_.resumeMode);
    transfer::diag::writeDebug("Fin de l'initialisation");
    // The first press happens only after the opening is over, as the presenter's open requires.
    if (startNow) presenter_->pressStartStop();
}

void BulkdownDialogSession::exec() {
    view_->exec();
    // Set as soon as the modal loop ends, so notifications still on their way are dropped before
    // the wait.
    dialogGone_ = true;
    if (worker_) worker_->wait();
}

void BulkdownDialogSession::closeWhileDownloading() {
    // The dialog closes at once; the run stops after its current request and removes its work
    // files. Its notifications meanwhile are taken from the event loop and dropped.
    dialogGone_ = true;
    worker_->requestStop();
    // Events keep being processed every 10 ms while the worker runs, so its pending calls to the
    // GUI thread are handled.
    while (worker_->running()) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    worker_->wait();
}

void runDialogDownload(DownloadProgram& program, int, char**) {
    platform::ui::installQtBackend();
    {
        BulkdownDialogSession session(program);
        session.open(runStartup(program));
        session.exec();
    }
    releaseProgram(program);
}

}  // namespace bulkdown
