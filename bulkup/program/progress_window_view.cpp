/*
 * Builds the progress dialog's controls at fixed positions scaled from dialog units, binds them to
 * the presenter and redraws them from its state on every change. The check box, the hidden start
 * button, the two button-1 buttons, the close box, Escape and minimising are forwarded to the
 * presenter. The worker thread's progress messages and Close changes run on the GUI thread through
 * a blocking call. Initialisation waits until the first show, and the window script is told to
 * wait once it has run. An ended state closes the dialog on the next event-loop turn.
 */
#include "bulkup/program/progress_window_view.h"

#include "platform/windows/gui_thread.h"
#include "platform/windows/view.h"
#include "platform/windows/window_script.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace bulkup {
namespace {

// Dialog units of the template, converted with the font's average character size.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QFont& font) {
        QFontMetrics metrics(font);
        // One unit horizontally is a quarter of the average character width and vertically an
        // eighth of the line height; an 8-pixel average width gives x = 2, so the 274-unit dialog
        // is 548 pixels wide.
        x = metrics.averageCharWidth() / 4.0;
        y = metrics.height() / 8.0;
    }
    QRect rect(int left, int top, int width, int height) const {
        // Each value is truncated on its own, so a control's right edge can land a pixel away from
        // where a neighbour computed from the same units starts.
        return QRect(static_cast<int>(left * x), static_cast<int>(top * y), static_cast<int>(width * x),
                     static_cast<int>(height * y));
    }
};

QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

ProgressWindowView::ProgressWindowView(ProgressWindowProgram& program) : presenter_(program, this) {
    setObjectName("BulkupProgress");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    DialogUnits units(font());
    setFixedSize(units.rect(0, 0, 274, 108).size());

    info_ = new QLabel(this);
    info_->setObjectName("id1005");
    info_->setWordWrap(true);
    info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_->setGeometry(units.rect(7, 7, 260, 26));

    auto line = [&](int top) {
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        frame->setGeometry(units.rect(7, top, 260, 2));
    };
    line(36);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("id1004");
    bar_->setTextVisible(false);
    bar_->setGeometry(units.rect(7, 42, 260, 12));

    percent_ = new QLabel(this);
    percent_->setObjectName("id1006");
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setGeometry(units.rect(7, 57, 260, 9));

    line(69);

    check_ = new QCheckBox(this);
    check_->setObjectName("id1007");
    check_->setGeometry(units.rect(7, 85, 180, 10));
    connect(check_, &QCheckBox::toggled, this, [this](bool on) { presenter_.setChecked(on); });

    start_ = new QPushButton(this);
    start_->setObjectName("id1001");
    start_->setGeometry(units.rect(150, 83, 50, 14));
    start_->setVisible(false);
    connect(start_, &QPushButton::clicked, this, [this] { presenter_.clickStart(); });

    auto buttonOne = [&](const char* name) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        // Auto-default lets either button take the default role, so Enter reaches ok() through
        // whichever one draw() has made default.
        button->setAutoDefault(true);
        button->setGeometry(units.rect(210, 83, 57, 14));
        connect(button, &QPushButton::clicked, this, [this] { presenter_.ok(); });
        return button;
    };
    close_ = buttonOne("close");
    abort_ = buttonOne("abort");
    abort_->setVisible(false);

    // draw() is the one place where presenter state is written into the widgets; the controls
    // built above only carry the template's geometry.
    platform::windows::bindView<ProgressWindowState>(presenter_, *this,
                                                     [this](const ProgressWindowState& state) { draw(state); });
    // The script waits until the start-up has run and the window waits for the user.
    script_ = &platform::windows::WindowScript::attach(*this, "BulkupProgress");
    script_->setWaiting(false);
}

void ProgressWindowView::draw(const ProgressWindowState& state) {
    setWindowTitle(qt(state.title));
    // Both buttons get the same text and enabled state below, so the one swapped in shows what the
    // presenter last set.
    QPushButton* shown = state.running ? abort_ : close_;
    QPushButton* hidden = state.running ? close_ : abort_;
    for (QPushButton* button : {close_, abort_}) {
        button->setText(qt(state.closeText));
        button->setEnabled(state.closeEnabled);
    }
    // The hidden button gives up its default role before the shown one takes it, so only one
    // button answers Enter.
    hidden->setVisible(false);
    hidden->setDefault(false);
    shown->setVisible(true);
    shown->setDefault(true);
    start_->setText(qt(state.startText));
    start_->setEnabled(state.startEnabled);
    info_->setText(qt(state.infoText));
    percent_->setText(qt(state.percentText));
    check_->setText(qt(state.checkText));
    // Signals are blocked while syncing; otherwise toggled would call setChecked() back into the
    // presenter from inside its own draw.
    if (check_->isChecked() != state.checked) {
        QSignalBlocker blocker(check_);
        check_->setChecked(state.checked);
    }
    bar_->setRange(0, state.barMaximum);
    bar_->setValue(state.barPosition);
    // A restore request only acts while the window is minimised; changeEvent then reports the new
    // state so the presenter can clear the request.
    if (state.restoreRequested && isMinimized()) showNormal();
    // done() is queued instead of called, so the dialog does not close inside a draw that a
    // presenter call is running; once the dialog is hidden no further close is queued.
    if (state.ended && isVisible()) QTimer::singleShot(0, this, [this] { done(QDialog::Accepted); });
}

void ProgressWindowView::sendProgress(const std::array<unsigned char, kProgressMessageSize>& block) {
    // The lambda captures block by reference, which holds only because the call blocks until the
    // presenter has handled the message.
    platform::windows::callOnGuiThread([&] { presenter_.progress(block.data(), block.size()); });
}

void ProgressWindowView::enableClose(bool enabled) {
    platform::windows::callOnGuiThread([&] { presenter_.enableClose(enabled); });
}

void ProgressWindowView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent also runs on a restore from minimised; the flag keeps initialise() to the first
    // show.
    if (initialised_) return;
    initialised_ = true;
    // The dialog's initialisation runs once the window is up, as the framework's does.
    QTimer::singleShot(0, this, [this] {
        presenter_.initialise();
        // The script is set waiting only after initialise(), which may already have started the
        // upload or ended the window.
        script_->setWaiting(true);
    });
}

void ProgressWindowView::closeEvent(QCloseEvent* event) {
    // Once the presenter has ended the dialog, closing it does not call cancel() as well.
    if (!presenter_.state().ended) presenter_.cancel();
    event->accept();
    QDialog::closeEvent(event);
}

void ProgressWindowView::reject() {
    // Escape takes the same path as the close box and is likewise skipped after the dialog has
    // ended.
    if (!presenter_.state().ended) presenter_.cancel();
    QDialog::reject();
}

void ProgressWindowView::changeEvent(QEvent* event) {
    // Every window-state change, including a restore, reports the minimised flag to the presenter.
    if (event->type() == QEvent::WindowStateChange) presenter_.setMinimised(isMinimized());
    QDialog::changeEvent(event);
}

}  // namespace bulkup
