// The folder search form: scans the fixed disks when first shown, lists every database found with
// a check box, and gives the ticked folders in grid order when Go is pressed.
#pragma once

#include "counterparties/database_files.h"
#include "counterparties/database_scan.h"
#include "platform/mounts/mounts.h"
#include "platform/windows/presenter.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace counterparties {

struct DirpickerRow {
    bool ticked = false;
    std::string folder;    // ends with "/"
    std::string typeName;  // "Orvalis" or "MT101"
    int kind = 0;          // kLZVDatabase or kRFTDatabase, carried by the type cell
};

struct DirpickerState {
    std::string caption;
    std::string message;
    std::string goHint;
    std::string stopHint;
    std::string status;  // the status bar
    bool busy = false;   // the application-starting cursor
    bool goEnabled = true;
    bool stopVisible = false;
    std::vector<DirpickerRow> rows;
    bool closed = false;
};

class DirpickerPresenter : public platform::windows::Presenter<DirpickerState>, private ScanObserver {
public:
    using MountTableSource = std::function<std::vector<platform::mounts::MountPoint>()>;

    explicit DirpickerPresenter(std::string language, MountTableSource mountTable = &platform::mounts::mountTable);

    // The view's way to let the window repaint and take clicks while the scan runs; called once
    // per folder.
    void SetEventPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // The form is shown: the texts of the language, then the scan (first activation only).
    void Activate();
    // The check box of a row.
    void SetTicked(size_t row, bool ticked);
    void Stop();
    // Closes the form; the ticked rows, top to bottom, become the result (none when the grid is
    // empty).
    void Go();
    // The window's close button: closes with no result (a running scan stops).
    void Close();

    const std::optional<FolderList>& Result() const { return result_; }
    bool StopRequested() override { return stopRequested_; }

private:
    void FolderEntered(const std::string& folder) override;
    void DatabaseFound(const std::string& folder, int kind) override;
    void Idle() override;

    std::string language_;
    MountTableSource mountTable_;
    std::function<void()> pump_;
    bool activated_ = false;
    bool stopRequested_ = false;
    std::optional<FolderList> result_;
};

// Shows the folder search form modally and gives its result; the Qt side installs how.
using SelectDatabaseFoldersFn = std::function<std::optional<FolderList>(const std::string& language)>;

}  // namespace counterparties
