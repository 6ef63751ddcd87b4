// The download program's dialog without its window: what it shows (caption, destination folder,
// list of unpacked names, the note beside it, the Start/Stop and OK buttons) and the rules that
// change it on opening, on the buttons and on each notification of the download run. Everything
// the dialog does outside itself (the parameter file's state, the run thread, message boxes, the
// window) goes through DialogActions, so the rules are tested on their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bulkdown/dialog/notification.h"
#include "platform/windows/presenter.h"
#include "transfer-common/language_module.h"
#include "transfer-common/parameter_file.h"

namespace bulkdown {

// Control identifiers of dialog template 102.
inline constexpr int kIdcNames = 1000;        // sorted list of the unpacked names
inline constexpr int kIdcDestination = 1001;  // read-only destination folder
inline constexpr int kIdcStartStop = 1002;
inline constexpr int kIdcLabel = 1003;  // label above the destination folder
inline constexpr int kIdOk = 1;

// Caption of the dialog's own message boxes: the program's name.
inline constexpr const char* kProgramName = "QordaBulkdown";

struct BulkdownDialogState {
    std::string caption;
    std::string label = "Static";
    std::string destination;
    std::vector<std::string> names;  // kept sorted, as the list box sorts them
    std::string note = ".";          // the static text beside the list
    std::string startStopText = "Button1";
    bool startStopVisible = true;
    bool startStopEnabled = true;
    std::string okText = "OK";
    bool okEnabled = true;
    bool downloading = false;
};

struct DialogActions {
    std::function<void(transfer::TransferState)> writeState;
    // Starts the download run on a new thread (stop flag and result cleared).
    std::function<void()> startRun;
    // Sets the run's stop flag; the run ends after its current request.
    std::function<void()> requestStop;
    // A message box of the dialog: OK button, the program's name as caption; returns when answered.
    std::function<void(const std::string& text)> showMessage;
    // The names the run unpacked (read on the success notification).
    std::function<std::vector<std::string>()> unpackedNames;
    std::function<void()> restoreIfMinimised;
    std::function<void()> close;
};

class BulkdownDialogPresenter : public platform::windows::Presenter<BulkdownDialogState> {
public:
    BulkdownDialogPresenter(const transfer::LanguageModule& texts, DialogActions actions);

    // The dialog opens after the start-up: a failed start-up hides Start/Stop. Returns whether
    // the dialog presses Start/Stop at once (after a successful start-up), which the caller does
    // once the opening is over.
    bool open(bool startupSucceeded, const std::string& destination, bool resumeMode);

    // Start/Stop: stops the running download, or starts one.
    void pressStartStop();
    // OK: writes "Closed" and closes the dialog.
    void pressOk();
    // One notification of the run, handled on the dialog's thread.
    void notify(const DownloadNotification& notification);
    // A raw message; anything but a 12-byte block with data identifier 0 is ignored.
    void receive(uintptr_t dataId, const void* data, std::size_t size);

private:
    std::string textOrEmpty(int id) const;
    void message(const std::string& text);

    const transfer::LanguageModule& texts_;
    DialogActions actions_;
};

}  // namespace bulkdown
