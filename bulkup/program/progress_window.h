// The progress window's presenter: what the window shows (title, buttons, information, bar,
// percentage, close-automatically box) and what a click, a progress message, Enter or the close box
// do. The Qt view draws the state and forwards the user's input; the worker's progress messages
// reach progress() on the window thread, synchronously.
#pragma once

#include "bulkup/program/progress_message.h"
#include "bulkup/program/upload_program.h"
#include "platform/windows/presenter.h"

#include <string>

namespace bulkup {

struct ProgressWindowState {
    std::string title;
    std::string closeText = "Close";  // button 1
    bool closeEnabled = true;
    std::string startText = "Start upload";  // button 1001, never visible
    bool startEnabled = true;
    std::string infoText = "Static";     // 1005
    std::string percentText = "Static";  // 1006
    std::string checkText = "Check1";    // 1007
    bool checked = false;
    int barMaximum = 100;  // 1004, minimum 0
    int barPosition = 0;
    bool running = false;           // an upload is in progress
    bool success = false;           // the last upload completed
    bool restoreRequested = false;  // the window should leave its minimised state
    bool ended = false;             // the dialog has ended
};

// HKCU "Software\Orvalis\Bulkup" "CloseAutomatically": the last state of the check box, default 1.
bool readCloseAutomatically();
void storeCloseAutomatically(bool checked);

class ProgressWindow : public platform::windows::Presenter<ProgressWindowState> {
public:
    // The window is what the worker sends its progress messages to (the view, in practice).
    ProgressWindow(ProgressWindowProgram& program, WorkerWindow* window);

    // The dialog's initialisation: start-up, then the upload at once, or the end of the window.
    void initialise();
    // Button 1001: starts (or resumes) an upload, or asks a running one to abort.
    void clickStart();
    // The worker's progress message (12 bytes); anything else is ignored.
    void progress(const unsigned char* data, std::size_t size);
    // Button 1, Enter and the automatic close.
    void ok();
    // The close box and Escape: the dialog ends without writing the state or asking the worker.
    void cancel();
    void setChecked(bool checked);
    // The view reports whether the window is minimised; a restore request is cleared by it.
    void setMinimised(bool minimised);
    // From the worker (through the window thread).
    void enableClose(bool enabled);

private:
    void setStartText(ProgressWindowState& state) const;

    ProgressWindowProgram& program_;
    WorkerWindow* window_;
    bool minimised_ = false;
    bool boxLoaded_ = false;  // the check box shows the stored setting
};

}  // namespace bulkup
