#include "bulkdown/program/bulkdown_dialog_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <atomic>
#include <memory>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/ui.h"
#include "platform/windows/gui_thread.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/parameter_file.h"

namespace bulkdown {
namespace {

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

    const QRect frame = dialogUnits(0, 0, 431, 199);
    setFixedSize(frame.size());

    connect(startStop_, &QPushButton::clicked, this, [this] { presenter_.pressStartStop(); });
    connect(ok_, &QPushButton::clicked, this, [this] { presenter_.pressOk(); });
    platform::windows::bindView<BulkdownDialogState>(presenter_, *this,
                                                     [this](const BulkdownDialogState& s) { draw(s); });
}

QRect CBulkdownDlg::dialogUnits(int x, int y, int width, int height) const {
    // Dialog units: a quarter of the font's average character width, an eighth of its height.
    const QFontMetrics metrics(font());
    const int baseX = metrics.averageCharWidth();
    const int baseY = metrics.height();
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void CBulkdownDlg::draw(const BulkdownDialogState& s) {
    setWindowTitle(qt(s.caption));
    label_->setText(qt(s.label));
    destination_->setText(qt(s.destination));
    if (names_->count() != static_cast<int>(s.names.size())) {
        names_->clear();
        for (const std::string& name : s.names) names_->addItem(qt(name));
    }
    note_->setText(qt(s.note));
    startStop_->setObjectName(s.downloading ? "stop" : "start");
    startStop_->setText(qt(s.startStopText));
    startStop_->setVisible(s.startStopVisible);
    startStop_->setEnabled(s.startStopEnabled);
    ok_->setText(qt(s.okText));
    ok_->setEnabled(s.okEnabled);
}

void CBulkdownDlg::reject() {
    if (presenter_.state().downloading && onCloseWhileDownloading) onCloseWhileDownloading();
    QDialog::reject();
}

void runDialogDownload(DownloadProgram& program, int, char**) {
    platform::ui::installQtBackend();

    // Set once the dialog has gone: the run's later notifications are dropped.
    std::atomic<bool> dialogGone{false};
    std::unique_ptr<DownloadWorker> worker;
    CBulkdownDlg* view = nullptr;
    std::unique_ptr<BulkdownDialogPresenter> presenter;

    NotificationSender sender = [&](uintptr_t dataId, const void* data, std::size_t size) {
        if (dialogGone) return;
        platform::windows::callOnGuiThread([&] {
            if (!dialogGone) presenter->receive(dataId, data, size);
        });
    };

    DialogActions actions;
    const transfer::ParameterFile& parameters = transfer::downloadParameterFile();
    actions.writeState = [&parameters](transfer::TransferState state) { transfer::writeState(parameters, state); };
    actions.startRun = [&] { worker->start(sender, program.token, program.resumeMode); };
    actions.requestStop = [&] { worker->requestStop(); };
    actions.showMessage = [](const std::string& text) {
        platform::ui::messageBox(kProgramName, text, platform::ui::MB_OK);
    };
    actions.unpackedNames = [&] { return worker->unpackedNames(); };
    actions.restoreIfMinimised = [&] {
        if (view && view->isMinimized()) view->showNormal();
    };
    actions.close = [&] {
        if (view) view->accept();
    };

    presenter = std::make_unique<BulkdownDialogPresenter>(program.texts, std::move(actions));
    CBulkdownDlg dialog(*presenter);
    view = &dialog;
    dialog.onCloseWhileDownloading = [&] {
        // The dialog closes at once; the run stops after its current request and cleans up.
        worker->requestStop();
        dialogGone = true;
        while (worker->running()) QApplication::processEvents(QEventLoop::AllEvents, 50);
        worker->wait();
    };
    platform::windows::WindowScript::attach(dialog, "bulkdown");

    const bool started = runStartup(program);
    worker = std::make_unique<DownloadWorker>(program.settings);
    const bool startNow = presenter->open(started, program.destination, program.resumeMode);
    transfer::diag::writeDebug("Fin de l'initialisation");
    if (startNow) presenter->pressStartStop();
    dialog.exec();
    dialogGone = true;
    worker->wait();
    view = nullptr;
    releaseProgram(program);
}

}  // namespace bulkdown
