/*
 * A Qt form that lists the database folders the presenter's search finds, lets the user tick them
 * and returns the ticked ones when Go is pressed. Activate is queued for just after the first
 * show, and the presenter calls pump during the search so the window stays responsive. bindView
 * hands each new DirpickerState to draw, which mirrors it into labels, buttons, the busy cursor
 * and the grid. drawing_ keeps those updates from flowing back as ticks. Closing by any route
 * sends Close to the presenter, and a closed state ends the dialog.
 */
#include "counterparties/qt/dirpicker_window.h"

#include "platform/windows/view.h"
#include "platform/windows/window_script.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

namespace counterparties {
namespace {

constexpr int kBandHeight = 57;
constexpr int kToolPanelWidth = 63;
constexpr int kRowHeight = 21;
// These are the widths of the check, folder and type columns; the folder column is then set to
// stretch.
constexpr int kColumnWidths[] = {34, 445, 107};
// The window repaints and takes clicks at most this often while the scan runs.
constexpr qint64 kPumpIntervalMs = 30;

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

DirpickerWindow::DirpickerWindow(std::string language, DirpickerPresenter::MountTableSource mountTable, QWidget* parent)
        : QDialog(parent), presenter_(std::move(language), std::move(mountTable)) {
    setObjectName("FormDirpicker");
    setFixedSize(609, 374);
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(8, 0, 0, 0);
    message_ = new QLabel(band);
    message_->setObjectName("LabelMsg");
    message_->setWordWrap(true);
    bandLayout->addWidget(message_, 1);
    toolPanel_ = new QWidget(band);
    toolPanel_->setObjectName("PanelToolBar");
    toolPanel_->setFixedWidth(kToolPanelWidth);
    auto* panelLayout = new QHBoxLayout(toolPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* toolBar = new QWidget(toolPanel_);
    toolBar->setObjectName("ToolBar1");
    auto* toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->setSpacing(2);
    stop_ = new QToolButton(toolBar);
    stop_->setObjectName("ToolButtonStop");
    stop_->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    stop_->setAutoRaise(true);
    auto* separator = new QFrame(toolBar);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    go_ = new QToolButton(toolBar);
    go_->setObjectName("ToolButtonGo");
    go_->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    go_->setAutoRaise(true);
    toolLayout->addWidget(stop_);
    toolLayout->addWidget(separator);
    toolLayout->addWidget(go_);
    panelLayout->addWidget(toolBar);
    bandLayout->addWidget(toolPanel_);
    layout->addWidget(band);

    auto* gridHolder = new QWidget(this);
    auto* gridLayout = new QVBoxLayout(gridHolder);
    gridLayout->setContentsMargins(8, 8, 8, 8);
    grid_ = new QTableWidget(0, 3, gridHolder);
    grid_->setObjectName("AdvStringGrid1");
    QFont gridFont("Tahoma");
    gridFont.setPointSize(8);
    grid_->setFont(gridFont);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    for (int column = 0; column < 3; ++column) grid_->setColumnWidth(column, kColumnWidths[column]);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridLayout->addWidget(grid_);
    layout->addWidget(gridHolder, 1);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName("StatusBar1");
    statusBar->setSizeGripEnabled(false);
    status_ = new QLabel(statusBar);
    status_->setObjectName("StatusPanel0");
    statusBar->addWidget(status_, 1);
    layout->addWidget(statusBar);

    connect(stop_, &QToolButton::clicked, this, [this] { presenter_.Stop(); });
    connect(go_, &QToolButton::clicked, this, [this] { presenter_.Go(); });

    presenter_.SetEventPump([this] { pump(); });
    // The script waits for the search to end before it ticks rows and presses Go.
    script_ = &platform::windows::WindowScript::attach(*this, "FormDirpicker");
    // setWaiting stays false until Activate has been queued; draw recomputes it on every state.
    script_->setWaiting(false);
    platform::windows::bindView<DirpickerState>(presenter_, *this,
                                                [this](const DirpickerState& state) { draw(state); });
}

DirpickerWindow::~DirpickerWindow() {
    // A busy cursor still pushed when the form goes away is popped, so the application is not left
    // showing it.
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void DirpickerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs on every show; the flag queues Activate only the first time.
    if (activationQueued_) return;
    activationQueued_ = true;
    // Activated once it is on the screen, so that the search shows its progress.
    QTimer::singleShot(0, this, [this] { presenter_.Activate(); });
}

void DirpickerWindow::closeEvent(QCloseEvent* event) {
    // The title-bar close reaches the presenter as Close unless it has already closed.
    if (!presenter_.state().closed) presenter_.Close();
    event->accept();
}

void DirpickerWindow::reject() {
    // Escape also goes through Close; draw calls the base reject by name and skips this override.
    if (!presenter_.state().closed) presenter_.Close();
    QDialog::reject();
}

void DirpickerWindow::pump() {
    // New rows are shown at once; otherwise the window catches up every few folders.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const size_t rows = presenter_.state().rows.size();
    // This is skipped when no row was added and the last pass was under 30 ms ago, and a lastPump_
    // of -1 lets the first call through. For example, calls at 0, 10 and 35 ms with no new rows
    // process events at 0 and 35 only.
    if (rows == rowsShown_ && lastPump_ >= 0 && now - lastPump_ < kPumpIntervalMs) return;
    rowsShown_ = rows;
    lastPump_ = now;
    // processEvents lets clicks such as Stop reach the presenter while its search is still
    // running.
    QCoreApplication::processEvents();
}

void DirpickerWindow::draw(const DirpickerState& state) {
    drawing_ = true;
    setWindowTitle(text(state.caption));
    message_->setText(text(state.message));
    go_->setToolTip(text(state.goHint));
    stop_->setToolTip(text(state.stopHint));
    go_->setEnabled(state.goEnabled);
    stop_->setVisible(state.stopVisible);
    // With Stop hidden, the panel narrows by the button's width so no empty gap is left where Stop
    // was.
    toolPanel_->setFixedWidth(state.stopVisible ? kToolPanelWidth : kToolPanelWidth - stop_->sizeHint().width());
    status_->setText(text(state.status));
    // setWaiting is true only after Activate has been queued and while no search is busy; before
    // the first show and during the search it is false.
    script_->setWaiting(activationQueued_ && !state.busy);
    // Override cursors stack, so busyCursor_ records the one pushed and it is popped exactly once.
    if (state.busy != busyCursor_) {
        if (state.busy) QApplication::setOverrideCursor(Qt::BusyCursor);
        else QApplication::restoreOverrideCursor();
        busyCursor_ = state.busy;
    }

    // Rows only grow while the form is open; check marks follow the presenter. Each check box is a
    // button of its own ("Check0", "Check1" ...), so that a script can tick it.
    for (int row = grid_->rowCount(); row < static_cast<int>(state.rows.size()); ++row) {
        // Starting at rowCount means a redraw with 5 rows shown and 7 in the state builds only
        // rows 5 and 6.
        const DirpickerRow& found = state.rows[static_cast<size_t>(row)];
        grid_->insertRow(row);
        auto* cell = new QWidget(grid_);
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setAlignment(Qt::AlignCenter);
        auto* check = new QCheckBox(cell);
        check->setObjectName(QString("Check%1").arg(row));
        cellLayout->addWidget(check);
        // row is captured by value, so each box reports its own index; drawing_ stops the
        // programmatic setChecked below from calling SetTicked.
        connect(check, &QCheckBox::toggled, this, [this, row](bool ticked) {
            if (!drawing_) presenter_.SetTicked(static_cast<size_t>(row), ticked);
        });
        grid_->setCellWidget(row, 0, cell);
        auto* folder = new QTableWidgetItem(text(found.folder));
        folder->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(row, 1, folder);
        auto* type = new QTableWidgetItem(text(found.typeName));
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        type->setData(Qt::UserRole, found.kind);
        grid_->setItem(row, 2, type);
    }
    for (int row = 0; row < grid_->rowCount(); ++row) {
        // Every grid row has a check cell built above, and state.rows is at least as long as the
        // grid because rows are only appended.
        auto* check = grid_->cellWidget(row, 0)->findChild<QCheckBox*>();
        bool wanted = state.rows[static_cast<size_t>(row)].ticked;
        // setChecked is called only on a difference, so unchanged boxes emit no toggled signal.
        if (check->isChecked() != wanted) check->setChecked(wanted);
    }
    drawing_ = false;

    if (state.closed && isVisible()) {
        // The dialog is accepted when the presenter has a result; otherwise the base reject is
        // called, bypassing the override so Close is not sent again.
        if (presenter_.Result()) accept();
        else QDialog::reject();
    }
}

}  // namespace counterparties
