// The folder picker's panel in Qt, drawn from a DirpickerPresenter.
#pragma once

#include <memory>

#include "pickers/common/panel_handle.h"
#include "pickers/dirpicker/dirpicker_presenter.h"

namespace pickers {

std::unique_ptr<PanelHandle> createDirpickerView(DirpickerPresenter& presenter, void* parentWidget);

}  // namespace pickers
