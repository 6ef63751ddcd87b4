// The Qt backend of the ui service: message boxes, the secret prompt and the save dialog as real
// windows, always on the GUI thread (a worker that asks waits while the window is open).
#pragma once

namespace platform::ui {

enum class Attendance {
    FromPlatform,  // attended unless the application runs without a screen (offscreen)
    Attended,      // a person (or a test) answers, also offscreen
    Unattended,    // windows are shown for the journal and snapshots only, and answer by default
};

// Creates the QApplication when the process has none (offscreen when neither DISPLAY nor
// WAYLAND_DISPLAY is set) and installs the Qt backend into the ui service. Programs call it once
// in main; controls call it when they first need a window. Call it on the GUI thread. FromPlatform
// keeps an attendance chosen explicitly before (a test's).
void installQtBackend(Attendance attendance = Attendance::FromPlatform);

// Installs the Qt backend the first time a box or prompt is needed, on the thread that asks: for
// single-threaded programs that seldom show one.
void installQtBackendWhenNeeded();

}  // namespace platform::ui
