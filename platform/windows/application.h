// The one QApplication of a process that shows windows.
#pragma once

class QApplication;

namespace platform::windows {

// The process's QApplication, created when there is none. Without DISPLAY and WAYLAND_DISPLAY
// (and no QT_QPA_PLATFORM chosen) it runs on the offscreen platform, where nobody sees or answers
// a window. Call it on the thread that will run the windows, before any worker asks for one.
QApplication& ensureApplication();

// True when DISPLAY or WAYLAND_DISPLAY names a screen.
bool hasDisplay();

// True when the application runs on a platform without a screen (offscreen, minimal).
bool headless();

}  // namespace platform::windows
