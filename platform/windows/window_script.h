// What every window does besides its own work: it journals that it was shown, writes its
// snapshots (QORDA_UI_SNAPSHOTS) when first shown and when it ends, and follows QORDA_UI_SCRIPT.
//
// Scripting: while the window waits for the user, the next line of the script names the button to
// press (its object name). The press is journalled ("press", window, button, 0x0, "pressed") and
// made; once its effects have run, the next line is taken, until the window ends. A name the
// window has no button of is journalled with "unknown" and skipped; a button that exists but is
// disabled or hidden is pressed once it is enabled and shown. An exhausted script presses nothing
// further.
#pragma once

#include "platform/ui/ui.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <string>

class QWidget;

namespace platform::windows {

struct WindowOptions {
    // Consent windows (the signing agreement) take script lines only where the machine allows it.
    ui::Consent consent = ui::Consent::No;
    // A "dialog" journal line (window title, window name) each time the window is shown.
    bool journalShown = true;
    // Whether the script presses this window's buttons.
    bool scripted = true;
};

class WindowScript : public QObject {
public:
    // Watches `window` (a top-level widget) under `name`, which also names its snapshots. The
    // watcher is a child of the window and ends with it.
    static WindowScript& attach(QWidget& window, std::string name, WindowOptions options = {});

    // A window busy with work holds the script back until it waits for the user again.
    void setWaiting(bool waiting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowScript(QWidget& window, std::string name, WindowOptions options);
    void scheduleStep(int delayMs = 0);
    void step();
    void shown();
    void ended();
    void takeShownSnapshot();

    QWidget& window_;
    std::string name_;
    WindowOptions options_;
    bool waiting_ = true;
    bool visible_ = false;
    bool exhausted_ = false;
    bool stepScheduled_ = false;
    bool shownSnapshotPending_ = false;
    std::optional<std::string> pending_;  // a named button not yet enabled
};

}  // namespace platform::windows
