/*
 * Runs the folder search form. The first Activate scans the fixed disks synchronously, with the
 * presenter itself as scan observer: it adds one row per database found and shows each folder in
 * the status. Idle publishes the state and runs the view's event pump, so Stop or Close, which
 * only set stopRequested_, can end the scan between folders. Go turns the ticked rows into a
 * FolderList result; Close clears the result.
 */
#include "counterparties/dirpicker_presenter.h"

#include "counterparties/selection_texts.h"

namespace counterparties {

DirpickerPresenter::DirpickerPresenter(std::string language, MountTableSource mountTable)
        : language_(std::move(language)), mountTable_(std::move(mountTable)) {
    // The window has its title from the start; activation sets every text again.
    mutableState().caption = DirpickerTextsFor(language_).caption;
}

void DirpickerPresenter::Activate() {
    // Windows raise their activation again whenever they get the focus back; the disks are
    // searched once.
    if (activated_) return;
    activated_ = true;
    const DirpickerTexts& texts = DirpickerTextsFor(language_);
    update([&](DirpickerState& s) {
        s.caption = texts.caption;
        s.message = texts.message;
        s.goHint = texts.goHint;
        s.stopHint = texts.stopHint;
        s.busy = true;
        s.goEnabled = false;
        s.stopVisible = true;
    });
    // Cleared here so that an earlier Stop press cannot end the scan before it starts.
    stopRequested_ = false;
    // If the scan throws, outcome stays Interrupted and the status shows the interrupted text.
    ScanOutcome outcome = ScanOutcome::Interrupted;
    try {
        outcome = ScanFixedDisks(mountTable_(), *this);
    } catch (...) {
        // Leaves the busy state all the same; what was found stays.
    }
    update([&](DirpickerState& s) {
        s.status = outcome == ScanOutcome::Finished ? texts.finished : texts.interrupted;
        s.busy = false;
        s.goEnabled = true;
        s.stopVisible = false;
    });
}

void DirpickerPresenter::SetTicked(size_t row, bool ticked) {
    // A row index outside the grid is ignored.
    if (row >= state().rows.size()) return;
    update([&](DirpickerState& s) { s.rows[row].ticked = ticked; });
}

void DirpickerPresenter::Stop() { stopRequested_ = true; }

void DirpickerPresenter::Go() {
    // With an empty grid no result is set. With rows but none ticked, the result is an empty
    // FolderList, which is not the same as no result.
    if (!state().rows.empty()) {
        FolderList chosen;
        for (const DirpickerRow& row : state().rows)
            if (row.ticked) chosen.push_back({row.folder, row.kind});
        result_ = std::move(chosen);
    }
    update([](DirpickerState& s) { s.closed = true; });
}

void DirpickerPresenter::Close() {
    stopRequested_ = true;
    // The result is cleared even after an earlier Go, so a closed window gives no list.
    result_.reset();
    update([](DirpickerState& s) { s.closed = true; });
}

// Rows and status are written through mutableState during the scan; Idle is where publish is
// called.
void DirpickerPresenter::FolderEntered(const std::string& folder) { mutableState().status = folder; }

void DirpickerPresenter::DatabaseFound(const std::string& folder, int kind) {
    mutableState().rows.push_back({false, folder, std::string(DatabaseTypeName(kind)), kind});
}

void DirpickerPresenter::Idle() {
    publish();
    if (pump_) pump_();
}

}  // namespace counterparties
