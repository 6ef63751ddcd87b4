/*
 * Applies the dialog's rules to a BulkdownDialogState, changing it only through update. open sets
 * the first look, the two button handlers switch between running and stopped, and notify turns
 * each run notification into a caption, list, note or message box. receive decodes raw messages
 * and passes them to notify. Texts come from the language module by number, and every outside
 * effect goes through an action that may be empty.
 */
#include "bulkdown/dialog/bulkdown_dialog_presenter.h"

#include <algorithm>
#include <utility>

#include "bulkdown/dialog/number_format.h"

namespace bulkdown {
namespace {

constexpr int kTextCaption = 10000;
constexpr int kTextStart = 10001;
constexpr int kTextStop = 10002;
constexpr int kTextOk = 10004;
constexpr int kTextLabel = 10006;
constexpr int kTextStarting = 10010;
constexpr int kTextProgress = 10011;
constexpr int kTextFailed = 10012;
constexpr int kTextStopped = 10013;
constexpr int kTextSucceeded = 10014;
constexpr int kTextIncomplete = 10026;
constexpr int kTextSaved = 10027;
constexpr int kTextNoVerdict = 10199;
// The refusal text is found by subtracting the negative final code: code -5 gives 10180 - (-5) =
// 10185.
constexpr int kTextRefusalBase = 10180;  // minus the final code
constexpr int kTextRefused = 10200;

// Calls an action only when it is set, so an empty std::function is skipped instead of throwing.
template <class F>
void call(const F& f) {
    if (f) f();
}

}  // namespace

BulkdownDialogPresenter::BulkdownDialogPresenter(const transfer::LanguageModule& texts, DialogActions actions)
        : texts_(texts), actions_(std::move(actions)) {}

// A text missing from the language module shows as an empty string.
std::string BulkdownDialogPresenter::textOrEmpty(int id) const { return texts_.text(id).value_or(""); }

void BulkdownDialogPresenter::message(const std::string& text) {
    if (actions_.showMessage) actions_.showMessage(text);
}

// A failed start-up and resume mode each hide Start/Stop. Caption, OK and label keep their
// defaults when the module has no text for them. The return value is startupSucceeded even in
// resume mode.
bool BulkdownDialogPresenter::open(bool startupSucceeded, const std::string& destination, bool resumeMode) {
    update([&](BulkdownDialogState& s) {
        if (!startupSucceeded) s.startStopVisible = false;
        s.destination = destination;
        if (resumeMode) s.startStopVisible = false;
        else s.startStopText = texts_.textOr(kTextStart, "Start");
        s.downloading = false;
        if (auto caption = texts_.text(kTextCaption)) s.caption = *caption;
        if (auto ok = texts_.text(kTextOk)) s.okText = *ok;
        if (auto label = texts_.text(kTextLabel)) s.label = *label;
    });
    return startupSucceeded;
}

void BulkdownDialogPresenter::pressStartStop() {
    // While downloading, the press only asks the run to stop; the state changes later, on the
    // run's final notification.
    if (state().downloading) {
        call(actions_.requestStop);
        return;
    }
    update([&](BulkdownDialogState& s) {
        s.downloading = true;
        s.startStopText = texts_.textOr(kTextStop, "Stop");
        // OK stays disabled for the whole run, and "Transferring" is written before the run thread
        // starts.
        s.okEnabled = false;
    });
    if (actions_.writeState) actions_.writeState(transfer::TransferState::Transferring);
    call(actions_.startRun);
}

void BulkdownDialogPresenter::pressOk() {
    if (actions_.writeState) actions_.writeState(transfer::TransferState::Closed);
    call(actions_.close);
}

void BulkdownDialogPresenter::receive(uintptr_t dataId, const void* data, std::size_t size) {
    if (auto notification = decodeNotification(dataId, data, size)) notify(*notification);
}

void BulkdownDialogPresenter::notify(const DownloadNotification& n) {
    switch (n.code) {
    case 0: update([&](BulkdownDialogState& s) { s.caption = textOrEmpty(kTextStarting); }); return;
    case 1: {
        auto format = texts_.text(kTextProgress);
        // With total 0 the percentage would divide by zero, so the caption is left as it was. For
        // example, received 3 and total 12 gives (300 + 1) / 12, about 25.08.
        if (!format || n.total == 0) return;
        update([&](BulkdownDialogState& s) {
            s.caption = formatWithNumber(*format, progressPercentage(n.received, n.total));
        });
        return;
    }
    default: break;
    }
    // A negative code is a final code, and only those reach the steps below.
    if (n.code > 0) return;  // the run sends no other positive code

    int caption = kTextStopped;
    switch (n.code) {
    case -1: caption = kTextFailed; break;
    case -2:
        caption = kTextSucceeded;
        update([&](BulkdownDialogState& s) {
            // Names are appended to those already listed and re-sorted, matching the list box's
            // own sorting.
            std::vector<std::string> names = actions_.unpackedNames ? actions_.unpackedNames()
                                                                    : std::vector<std::string>{};
            s.names.insert(s.names.end(), names.begin(), names.end());
            std::sort(s.names.begin(), s.names.end());
            s.note = textOrEmpty(kTextSaved);
        });
        break;
    case -3: break;
    case -9:
        // The message box returns only once answered, so it comes before the caption and buttons
        // change.
        if (auto text = texts_.text(kTextIncomplete)) message(*text);
        caption = kTextFailed;
        break;
    // -80 and -3, like any negative code not listed, keep the "stopped" caption.
    case -80: message(textOrEmpty(kTextNoVerdict)); break;
    default: {
        auto text = texts_.text(kTextRefusalBase - n.code);
        // A missing refusal text falls back to the general refusal text.
        message(text ? *text : textOrEmpty(kTextRefused));
        break;
    }
    }
    update([&](BulkdownDialogState& s) {
        s.caption = textOrEmpty(caption);
        s.downloading = false;
        s.okEnabled = true;
        // After success Start/Stop stays visible but disabled, showing Start again; after any
        // other final code it is hidden.
        if (n.code == -2) {
            s.startStopEnabled = false;
            s.startStopText = texts_.textOr(kTextStart, "Start");
        } else {
            s.startStopVisible = false;
        }
    });
    if (actions_.writeState) actions_.writeState(transfer::TransferState::Finished);
    call(actions_.restoreIfMinimised);
}

}  // namespace bulkdown
