/*
 * Drives a window from the UI script. A WindowScript is a child QObject of the window that watches
 * its show and hide events, journals it and snapshots it. While the window is visible and waiting
 * is set, it presses buttons whose object names are the script's lines, one per timer step. Steps
 * run from the event loop through single-shot timers, with at most one scheduled at a time.
 */
#include "platform/windows/window_script.h"

#include "platform/windows/snapshot.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform::windows {
namespace {

constexpr int kDisabledRetryMs = 50;

}  // namespace

// Owned by the window through the QObject parent and deleted with it, so the returned reference
// lives only as long as the window.
WindowScript& WindowScript::attach(QWidget& window, std::string name, WindowOptions options) {
    return *new WindowScript(window, std::move(name), options);
}

WindowScript::WindowScript(QWidget& window, std::string name, WindowOptions options)
        : QObject(&window), window_(window), name_(std::move(name)), options_(options) {
    window.installEventFilter(this);
    if (window.isVisible()) shown();
}

void WindowScript::setWaiting(bool waiting) {
    waiting_ = waiting;
    if (waiting) scheduleStep();
}

bool WindowScript::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous events come from the window system; only the application's own show and hide
    // change visible_.
    if (watched == &window_ && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !visible_) shown();
        else if (event->type() == QEvent::Hide && visible_) ended();
    }
    return false;
}

void WindowScript::shown() {
    visible_ = true;
    if (options_.journalShown) ui::dialogShown(window_.windowTitle().toStdString(), name_);
    // The picture waits until the window has handled its own show (sized and laid itself out).
    shownSnapshotPending_ = true;
    // Deferred to the event loop; ended() takes a still-pending picture itself, so a window hidden
    // at once still gets it.
    QTimer::singleShot(0, this, [this] { takeShownSnapshot(); });
    scheduleStep();
}

void WindowScript::takeShownSnapshot() {
    if (!shownSnapshotPending_) return;
    shownSnapshotPending_ = false;
    writeSnapshot(window_, name_);
}

void WindowScript::ended() {
    visible_ = false;
    takeShownSnapshot();
    writeSnapshot(window_, name_);
}

void WindowScript::scheduleStep(int delayMs) {
    if (!options_.scripted || exhausted_ || stepScheduled_) return;
    stepScheduled_ = true;
    QTimer::singleShot(delayMs, this, [this] {
        stepScheduled_ = false;
        step();
    });
}

void WindowScript::step() {
    if (!waiting_ || !visible_ || exhausted_) return;
    if (!pending_) {
        pending_ = ui::takeScriptLine(options_.consent);
        if (!pending_) {
            exhausted_ = true;
            return;
        }
    }
    auto* button = window_.findChild<QAbstractButton*>(QString::fromStdString(*pending_));
    // A line naming no button is journalled as unknown and dropped, and the next line is tried.
    if (!button) {
        ui::journal("press", name_, *pending_, 0, "unknown");
        pending_.reset();
        scheduleStep();
        return;
    }
    // A disabled or hidden button keeps its line pending and is tried again after
    // kDisabledRetryMs.
    if (!button->isEnabled() || !button->isVisible()) {
        scheduleStep(kDisabledRetryMs);
        return;
    }
    std::string pressed = std::move(*pending_);
    pending_.reset();
    ui::journal("press", name_, pressed, 0, "pressed");
    QPointer<WindowScript> self(this);
    button->click();
    // The press may have ended the window and, with it, this watcher.
    if (self) scheduleStep();
}

}  // namespace platform::windows
