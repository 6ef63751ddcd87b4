// The file picker's panel in Qt, drawn from a FileSelectionPresenter.
#pragma once

#include <memory>

#include "pickers/common/panel_handle.h"
#include "pickers/filesel/file_selection_presenter.h"

namespace pickers {

// Builds the panel as a child of `parentWidget` (a QWidget*, or null for a top-level panel).
std::unique_ptr<PanelHandle> createFileSelectionView(FileSelectionPresenter& presenter, void* parentWidget);

}  // namespace pickers
