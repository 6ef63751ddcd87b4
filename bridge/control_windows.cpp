/*
 * Gives each control handle a top-level window that holds the panel its control creates, and runs
 * the UI script against those windows. opened builds, sizes, shows and snapshots a window, then
 * records it in windows_. releasing snapshots it again, hides it, hands the panel back and deletes
 * the window. Script lines are applied one per event-loop turn through a zero-delay timer bound to
 * stepContext_. stepScheduled_ keeps at most one step queued, and scriptSpent_ stops all steps
 * once the script has no lines left. dismissModalWindows rejects or closes visible modal top-level
 * widgets at once and then every 50 ms.
 */
#include "bridge/control_windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ui/ui.h"
#include "platform/windows/application.h"
#include "platform/windows/snapshot.h"

namespace bridge {

namespace {

constexpr const char* kWindowName = "bridge";
constexpr int kDismissIntervalMs = 50;
constexpr const char* kDismissalTimerName = "bridge-dismissal";

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void dismissNow() {
    // Each rejected dialog ends its own event loop; a box opened in its place goes on the next turn.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Only visible modal widgets are ended; plain windows, including the control windows, are
        // left open.
        if (!widget->isVisible() || !widget->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
        else widget->close();
    }
}

}  // namespace

// releasing erases the entry it handles, so the loop shrinks windows_ to empty, and every window
// still open is snapshotted and its panel detached before it is deleted.
QtControlWindows::~QtControlWindows() {
    while (!windows_.empty()) releasing(windows_.begin()->first);
}

void QtControlWindows::opened(int64_t handle, platform::controls::Control& control, const std::string& origin) {
    platform::windows::ensureApplication();
    auto* window = new QWidget;
    window->setObjectName(kWindowName);
    window->setWindowTitle(qtext(origin));
    // The window is passed as the panel's parent; a null result means the control has no window,
    // and nothing is recorded for the handle.
    auto* panel = static_cast<QWidget*>(control.createWindow(window));
    if (!panel) {
        delete window;
        return;
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    const QSize hint = panel->sizeHint();
    // The window is at least 720×400 and grows to the panel's hint: a hint of 500×600 gives
    // 720×600.
    window->resize(std::max(hint.width(), 720), std::max(hint.height(), 400));
    windows_[handle] = {window, panel};
    window->show();
    platform::ui::dialogShown(origin, kWindowName);
    platform::windows::writeSnapshot(*window, kWindowName);
    // Each opened window may start the script, but the guards in scheduleScript keep it to one
    // queued step.
    scheduleScript();
}

// The last snapshot shows the panel as the user left it; the panel then goes back to its control,
// which deletes it when it is released (or later, when it is held elsewhere too).
void QtControlWindows::releasing(int64_t handle) {
    auto found = windows_.find(handle);
    if (found == windows_.end()) return;
    QWidget* window = found->second.window;
    // The entry is copied out before erase; the QPointer reads null if the control has already
    // deleted its panel.
    QPointer<QWidget> panel = found->second.panel;
    windows_.erase(found);
    platform::windows::writeSnapshot(*window, kWindowName);
    window->hide();
    // Detaching first keeps the panel from being deleted as a child of the window.
    if (panel) panel->setParent(nullptr);
    delete window;
}

void QtControlWindows::scheduleScript() {
    // No step is queued while one already waits, after the script is spent, with no window to act
    // on, or when no script is set.
    if (stepScheduled_ || scriptSpent_ || windows_.empty() || !platform::ui::scriptSet()) return;
    stepScheduled_ = true;
    // Bound to stepContext_, so the step is dropped if this object is gone before the event loop
    // gets to it.
    QTimer::singleShot(0, &stepContext_, [this] {
        stepScheduled_ = false;
        stepScript();
    });
}

void QtControlWindows::stepScript() {
    // With no window open the step ends without marking the script spent, so the next opened
    // window resumes it.
    if (windows_.empty()) return;
    std::optional<std::string> line = platform::ui::takeScriptLine();
    if (!line) {
        // The script is spent for good; scheduleScript never queues again, even when later windows
        // open.
        scriptSpent_ = true;
        return;
    }
    platform::ui::journal("press", kWindowName, *line, 0, applyScriptLine(*line));
    scheduleScript();
}

const char* QtControlWindows::applyScriptLine(const std::string& line) {
    // The split is at the first colon only: "list:a:b" hands object "list" the item "a:b".
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        const QString object = qtext(line.substr(0, colon));
        const QString item = qtext(line.substr(colon + 1));
        for (auto& [handle, opened] : windows_) {
            bool taken = false;
            // Panels that take picks by name (the pickers') say so with an applyPick slot.
            if (opened.panel && opened.panel->metaObject()->indexOfMethod("applyPick(QString,QString)") >= 0 &&
                QMetaObject::invokeMethod(opened.panel, "applyPick", Qt::DirectConnection, Q_RETURN_ARG(bool, taken),
                                          Q_ARG(QString, object), Q_ARG(QString, item)) &&
                taken)
                return "pressed";
        }
        // A pick no panel took counts as "unknown", whether no panel had the slot or each one
        // declined.
        return "unknown";
    }
    bool disabled = false;
    for (auto& [handle, opened] : windows_) {
        // Buttons are matched by object name across every window, in handle order, and the first
        // visible, enabled one is clicked.
        for (QAbstractButton* button : opened.window->findChildren<QAbstractButton*>(qtext(line))) {
            if (!button->isVisible() || !button->isEnabled()) {
                disabled = true;
                continue;
            }
            button->click();
            return "pressed";
        }
    }
    // "disabled" only when at least one button matched but none could be clicked.
    return disabled ? "disabled" : "unknown";
}

void dismissModalWindows() {
    // With no application there can be no modal window to end.
    if (!qApp) return;
    dismissNow();
    // The timer is a child of the application and repeats until the application is deleted.
    auto* timer = new QTimer(qApp);
    timer->setObjectName(kDismissalTimerName);
    QObject::connect(timer, &QTimer::timeout, timer, [] { dismissNow(); });
    timer->start(kDismissIntervalMs);
}

}  // namespace bridge
