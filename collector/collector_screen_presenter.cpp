/*
 * Drives the collector window. The language and the read-from choice live in the screen state, and
 * every caption follows the chosen language. Extract asks for folders or a directory through the
 * injected dialogs and exports into a temporary XML file. On success, saveExport copies that file
 * to one the user picks; failures and an empty result end in a message box.
 */
#include "collector/collector_screen_presenter.h"

#include "collector/collector_texts.h"
#include "counterparties/export_counterparties.h"
#include "counterparties/file_copy.h"
#include "platform/ui/ui.h"

#include <cstdio>

namespace collector {

namespace ui = platform::ui;
using counterparties::ExportOutcome;
using counterparties::ExportStatus;

// A warning with a single button: MessageBox styles have no Cancel-only box, its one button is OK.
constexpr uint32_t kNothingExtractedStyle = ui::MB_ICONWARNING | ui::MB_OK;

CollectorScreenPresenter::CollectorScreenPresenter(CollectorDialogs dialogs) : dialogs_(std::move(dialogs)) {}

// Starts in English, setting the language before applyTexts so that the texts are looked up in
// that language.
void CollectorScreenPresenter::Show() {
    mutableState().language = "EN";
    applyTexts();
}

void CollectorScreenPresenter::ChooseLanguage(const std::string& code) {
    mutableState().language = code;
    applyTexts();
}

void CollectorScreenPresenter::ChooseReadFrom(ReadFrom readFrom) {
    update([&](CollectorScreenState& s) { s.readFrom = readFrom; });
}

// Refills every caption and label of the state from the language's texts in one update; run after
// each language change.
void CollectorScreenPresenter::applyTexts() {
    const CollectorScreenTexts& texts = ScreenTextsFor(state().language);
    update([&](CollectorScreenState& s) {
        s.caption = texts.caption;
        s.languageButton = texts.languageButton;
        s.extractButton = texts.extractButton;
        s.closeButton = texts.closeButton;
        s.labelAnyDir = texts.labelAnyDir;
        s.labelFromDir = texts.labelFromDir;
    });
}

// The language is read once here and picks both the dialogs' texts and the messages. AnyDir lets
// the user pick database folders; the other choice exports from one chosen directory, and a
// cancelled directory dialog leads to no export.
void CollectorScreenPresenter::Extract() {
    const std::string language = state().language;
    ExportOutcome outcome;
    if (state().readFrom == ReadFrom::AnyDir) {
        std::optional<counterparties::FolderList> folders = dialogs_.selectDatabaseFolders(language);
        outcome = counterparties::ExportToOwnFile(folders);
    } else if (std::optional<std::string> folder = dialogs_.selectDirectory(language)) {
        outcome = counterparties::ExportFromDirToOwnFile(*folder);
    }
    const std::string caption = state().caption;
    // Only a successful export passes its temporary file on; the other outcomes end with a message
    // box.
    switch (outcome.status) {
    case ExportStatus::NothingExported:
        ui::messageBox(caption, MessagesFor(language).nothingExtracted, kNothingExtractedStyle);
        return;
    case ExportStatus::WriteFailed:
        ui::messageBox(caption,
                       FillIn(ScreenTextsFor(language).exportFailed, WriteFailureReason(language, outcome.error)),
                       ui::MB_ICONERROR | ui::MB_OK);
        return;
    case ExportStatus::Exported: saveExport(outcome.path); return;
    }
}

// The save dialog, then the copy; a failed copy is reported and the user may choose again.
void CollectorScreenPresenter::saveExport(const std::string& exportedPath) {
    const std::string language = state().language;
    const CollectorScreenTexts& texts = ScreenTextsFor(language);
    // Repeats until the copy works, the save dialog is cancelled or the user declines Retry. The
    // temporary export is removed on each of these exits.
    for (;;) {
        std::optional<std::string> target = dialogs_.saveFile(std::string(texts.saveFilter));
        if (!target) break;
        int error = counterparties::CopyFileReplacing(exportedPath, *target);
        if (error == 0) {
            // The temporary file is removed only after a copy worked, so each retry copies from it
            // again.
            std::remove(exportedPath.c_str());
            ui::messageBox(state().caption, MessagesFor(language).extractionFinished,
                           ui::MB_ICONINFORMATION | ui::MB_OK);
            return;
        }
        int answer = ui::messageBox(state().caption,
                                    FillIn(texts.copyFailed, *target, WriteFailureReason(language, error)),
                                    ui::MB_ICONERROR | ui::MB_RETRYCANCEL);
        if (answer != ui::IDRETRY) break;
    }
    std::remove(exportedPath.c_str());
}

// Only sets the closed mark in the state.
void CollectorScreenPresenter::Close() {
    update([](CollectorScreenState& s) { s.closed = true; });
}

}  // namespace collector
