/*
 * Holds the single-folder dialog's state. Show fills the texts, the mount list and a starting
 * folder. SelectFolder and SelectDrive move the current folder and recompute its drive. Ok and
 * Cancel set or clear the result and mark the state closed. Every change goes through update on
 * the Presenter base, folders are kept without a trailing "/", and the drive is the longest
 * matching root.
 */
#include "counterparties/dir_selection_presenter.h"

#include "counterparties/multicash_directory.h"
#include "counterparties/selection_texts.h"

#include <filesystem>
#include <system_error>

namespace counterparties {
namespace {

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string InitialSelectionFolder() {
    std::error_code error;
    // is_directory with an error_code gives false instead of throwing, so a missing or unreachable
    // data folder falls back to the current folder.
    if (std::optional<std::string> data = GetMultiCashDataDirectory();
        data && std::filesystem::is_directory(*data, error))
        return withoutTrailingSlash(*data);
    std::filesystem::path current = std::filesystem::current_path(error);
    // When the current folder cannot be determined, the dialog starts at "/".
    return error ? std::string("/") : current.string();
}

std::string DriveOf(const std::vector<platform::mounts::MountPoint>& drives, const std::string& folder) {
    // A "/" is appended before comparing, so a root ending in "/" matches only whole path
    // components. For example, "/media/usb" with roots "/" and "/media/usb/" gives "/media/usb/".
    // When no root matches, the result is empty.
    const std::string wanted = withoutTrailingSlash(folder) + "/";
    std::string best;
    for (const auto& drive : drives)
        if (wanted.starts_with(drive.root) && drive.root.size() > best.size()) best = drive.root;
    return best;
}

DirSelectionPresenter::DirSelectionPresenter(std::string language) : language_(std::move(language)) {}

void DirSelectionPresenter::Show() {
    const DirSelectionTexts& texts = DirSelectionTextsFor(language_);
    std::vector<platform::mounts::MountPoint> drives = platform::mounts::drives();
    std::string folder = InitialSelectionFolder();
    update([&](DirSelectionState& s) {
        s.caption = texts.caption;
        s.okText = texts.ok;
        s.cancelText = texts.cancel;
        // DriveOf must run before the next line moves drives into the state, because the move
        // leaves the local vector empty.
        s.currentDrive = DriveOf(drives, folder);
        s.drives = std::move(drives);
        s.currentFolder = folder;
    });
}

void DirSelectionPresenter::SelectFolder(const std::string& folder) {
    update([&](DirSelectionState& s) {
        s.currentFolder = withoutTrailingSlash(folder);
        s.currentDrive = DriveOf(s.drives, s.currentFolder);
    });
}

// Choosing a drive moves to its root folder.
void DirSelectionPresenter::SelectDrive(const std::string& root) { SelectFolder(root); }

void DirSelectionPresenter::Ok() {
    result_ = state().currentFolder;
    update([](DirSelectionState& s) { s.closed = true; });
}

void DirSelectionPresenter::Cancel() {
    result_.reset();
    update([](DirSelectionState& s) { s.closed = true; });
}

}  // namespace counterparties
