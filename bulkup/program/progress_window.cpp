/*
 * Drives the progress window from the program's side. initialise runs start-up, fills in the texts
 * and starts the upload at once when start-up allows it. clickStart either starts the worker or
 * asks a running one to abort. progress turns each worker message into bar, text and message
 * boxes, and records the outcome on a final, negative status. ok and cancel end the window. Every
 * change to what is shown goes through update on a shared ProgressWindowState, and the
 * close-automatically choice is kept as a DWORD for the current user.
 */
#include "bulkup/program/progress_window.h"

#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "transfer-common/diagnostic_log.h"
#include "transfer-common/session/log_text.h"

namespace bulkup {
namespace {

namespace diag = transfer::diag;
constexpr const char* kSettingsKey = "Software\\Orvalis\\Bulkup";
constexpr const char* kCloseAutomatically = "CloseAutomatically";

}  // namespace

// A missing value counts as checked, so the box starts ticked until the user stores otherwise.
bool readCloseAutomatically() {
    auto value = platform::registry::getDword(platform::registry::Hive::CurrentUser, kSettingsKey, kCloseAutomatically);
    return value.value_or(1) != 0;
}

void storeCloseAutomatically(bool checked) {
    platform::registry::setDword(platform::registry::Hive::CurrentUser, kSettingsKey, kCloseAutomatically,
                                 checked ? 1 : 0);
}

ProgressWindow::ProgressWindow(ProgressWindowProgram& program, WorkerWindow* window)
        : program_(program), window_(window) {}

void ProgressWindow::setStartText(ProgressWindowState& state) const {
    const transfer::LanguageModule& texts = program_.texts();
    // The button reads Resume while the program's resume flag is set, which progress sets after
    // any final status other than success.
    state.startText = program_.resumeFlag() ? texts.textOr(10003, "Resume") : texts.textOr(10001, "Start");
}

void ProgressWindow::initialise() {
    update([](ProgressWindowState& state) {
        state.barMaximum = 100;
        state.barPosition = 0;
        state.success = false;
    });
    // loadFileList runs only when start-up succeeds; otherwise the window goes straight to ok,
    // which ends it because nothing is running yet.
    bool proceed = program_.startUp();
    diag::writeDebug("On continue ?");
    if (proceed) {
        diag::writeDebug("On continue !");
        program_.loadFileList();
    }
    update([this](ProgressWindowState& state) {
        state.running = false;
        state.title = program_.caption();
        if (auto close = program_.texts().text(10004)) state.closeText = *close;
        setStartText(state);
    });
    diag::writeDebug("Fin de l'initialisation");
    if (proceed) clickStart();
    else ok();
}

void ProgressWindow::clickStart() {
    // A click while running only sets the abort request that the worker reads; the window itself
    // changes when the worker reports its final status.
    if (state().running) {
        program_.worker().abortRequested = true;
        return;
    }
    const transfer::LanguageModule& texts = program_.texts();
    // The setting is read before update so the lambda does no registry work; boxLoaded_ records
    // that the box now shows a stored value, which lets ok store it back.
    bool checked = readCloseAutomatically();
    boxLoaded_ = true;
    update([&](ProgressWindowState& state) {
        state.infoText = texts.textOr(10026,
                                      "The files are being imported. Minimize this window to perform other tasks "
                                      "or actions in the mean time.");
        state.checkText = texts.textOr(10027, "Fermeture automatique");
        state.checked = checked;
        state.running = true;
        // Close has nothing to offer until the worker has initialised the upload and enables it.
        state.closeEnabled = false;
        state.startText = texts.textOr(10002, "Stop");
        state.closeText = texts.textOr(10007, "Abort");
    });
    program_.startWorker(window_);
}

void ProgressWindow::progress(const unsigned char* data, std::size_t size) {
    std::optional<ProgressMessage> message = decodeProgress(data, size);
    if (!message) return;
    const int status = message->status;
    const int next = message->nextChunk;
    const int total = message->totalChunks;
    // Bar and percentage move only for non-negative statuses with a known total, which also keeps
    // the division away from zero: next 3 of total 12 shows "25 %".
    if (status >= 0 && total > 0) {
        update([&](ProgressWindowState& state) {
            state.barMaximum = total;
            state.barPosition = next;
            state.percentText = transfer::session::format("%.0f %%", static_cast<double>(next) * 100.0 / total);
        });
    }

    const transfer::LanguageModule& texts = program_.texts();
    const std::string& caption = program_.caption();
    auto titleAfterError = [&] {
        if (auto title = texts.text(10013)) update([&](ProgressWindowState& state) { state.title = *title; });
    };
    // The named statuses get fixed texts; any other status goes to refusalText, which builds its
    // message from the code.
    switch (status) {
    case kStatusStarted:
    case kStatusRunning:
    case kStatusComplete:
    case kStatusAborted: break;
    case kStatusNoAuthenticationResult:
        platform::ui::messageBox(caption, texts.textOr(10199, ""), platform::ui::MB_OK);
        titleAfterError();
        break;
    case kStatusPackageFailed:
        platform::ui::messageBox(caption, texts.textOr(10028, "Preparation of files to upload failed ! Disk full ?"),
                                 platform::ui::MB_ICONERROR);
        break;
    case kStatusFailed: platform::ui::messageBox(caption, texts.textOr(10012, ""), platform::ui::MB_ICONERROR); break;
    default:
        platform::ui::messageBox(caption, refusalText(texts, status), platform::ui::MB_OK);
        titleAfterError();
        break;
    }

    // Every negative status is final: only kStatusComplete counts as success, and any other final
    // status sets the resume flag so the button offers Resume.
    if (status < 0) {
        const bool succeeded = status == kStatusComplete;
        program_.setResumeFlag(!succeeded);
        update([&](ProgressWindowState& state) {
            state.running = false;
            state.success = succeeded;
            if (succeeded) {
                state.barPosition = total;
                state.percentText = "100 %";
            }
            state.closeEnabled = true;
            if (auto close = texts.text(10004)) state.closeText = *close;
            state.startEnabled = program_.resumeFlag();
            setStartText(state);
        });
        // The file list is reloaded after the finished state is written, and the post-upload
        // action runs only on success.
        program_.writeState(transfer::TransferState::Finished);
        program_.loadFileList();
        if (succeeded) program_.postUploadAction();
        // A restore is requested when minimised so the user sees the outcome; setMinimised clears
        // the request once the window is restored.
        if (minimised_) update([](ProgressWindowState& state) { state.restoreRequested = true; });
    }

    // The window closes itself on a failure regardless of the box, but on success or abort only
    // when the box is ticked.
    if ((state().checked && (state().success || status == kStatusAborted)) || status == kStatusFailed) ok();
}

void ProgressWindow::ok() {
    // Once ended, a repeated ok does nothing.
    if (state().ended) return;
    if (state().running) {
        WorkerRecord& worker = program_.worker();
        // With every chunk sent, closing does not offer an abort and the window stays open; only
        // the metadata files go.
        if (worker.nextChunk >= worker.totalChunks) {
            // Every chunk is delivered and the completion request is under way.
            program_.deleteMetadataFiles();
            return;
        }
        // Without a question text the running upload is not questioned, and the window ends as if
        // it were idle.
        if (auto question = program_.texts().text(10025)) {
            int answer = platform::ui::messageBox(program_.caption(), *question, platform::ui::MB_YESNO);
            // Yes only requests the abort and disables Close, so the window stays until the
            // worker's final status arrives; No leaves the upload running.
            if (answer == platform::ui::IDYES) {
                worker.abortRequested = true;
                update([](ProgressWindowState& state) { state.closeEnabled = false; });
            }
            program_.deleteMetadataFiles();
            return;
        }
    }
    program_.deleteMetadataFiles();
    program_.writeState(transfer::TransferState::Closed);
    // A window that never showed the box (a refused start-up) leaves the user's setting alone.
    if (boxLoaded_) storeCloseAutomatically(state().checked);
    update([](ProgressWindowState& state) { state.ended = true; });
}

// Ends the window without storing the setting, writing the closed state or deleting metadata
// files.
void ProgressWindow::cancel() {
    update([](ProgressWindowState& state) { state.ended = true; });
}

// An unchanged value causes no update, here and in enableClose.
void ProgressWindow::setChecked(bool checked) {
    if (state().checked == checked) return;
    update([checked](ProgressWindowState& state) { state.checked = checked; });
}

void ProgressWindow::setMinimised(bool minimised) {
    minimised_ = minimised;
    if (!minimised && state().restoreRequested)
        update([](ProgressWindowState& state) { state.restoreRequested = false; });
}

void ProgressWindow::enableClose(bool enabled) {
    if (state().closeEnabled == enabled) return;
    update([enabled](ProgressWindowState& state) { state.closeEnabled = enabled; });
}

}  // namespace bulkup
