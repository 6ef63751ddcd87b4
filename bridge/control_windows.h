// The native windows of the page's visual controls: a control with a window (a picker) gets a
// top-level window of the host, titled after the page's origin, that holds its panel until the
// page releases the control or the browser closes the port. While windows are open, the lines of
// QORDA_UI_SCRIPT act on them as on a page window ("<object name>:<item>" hands a pick to the
// panels, "<object name>" presses that button), journalled as ("press", "bridge", line, 0,
// outcome); an exhausted script does nothing further.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

#include "bridge/session.h"

namespace bridge {

class QtControlWindows : public ControlWindows {
public:
    QtControlWindows() = default;
    ~QtControlWindows() override;
    QtControlWindows(const QtControlWindows&) = delete;
    QtControlWindows& operator=(const QtControlWindows&) = delete;

    // Makes the application (offscreen without a display) the first time, then asks the control
    // for its panel; a control without one leaves no window behind.
    void opened(int64_t handle, platform::controls::Control& control, const std::string& origin) override;
    void releasing(int64_t handle) override;
    std::size_t windowCount() const { return windows_.size(); }

private:
    struct Opened {
        QWidget* window = nullptr;
        QPointer<QWidget> panel;
    };
    void scheduleScript();
    void stepScript();
    const char* applyScriptLine(const std::string& line);

    std::map<int64_t, Opened> windows_;
    // The script's next step is queued on it: a step still queued when this object goes is dropped.
    QObject stepContext_;
    bool stepScheduled_ = false;
    bool scriptSpent_ = false;
};

// Ends what a modal window of a control waits for (rejects dialogs, closes message boxes), now
// and every little while after (a timer of the application named "bridge-dismissal"), so that a
// call that opened one returns: the browser has gone.
void dismissModalWindows();

}  // namespace bridge
