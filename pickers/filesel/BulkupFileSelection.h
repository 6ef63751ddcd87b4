// The upload file selection control: a panel with the folder tree, the files of the chosen folder
// and the picks; Commit writes the picks into [FileList] of the upload parameter file.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "pickers/common/ole_colour.h"
#include "pickers/common/panel_handle.h"
#include "pickers/filesel/file_selection_presenter.h"
#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

class CBulkupFileSelectionCtrl : public platform::controls::Control {
public:
    CBulkupFileSelectionCtrl();
    ~CBulkupFileSelectionCtrl() override;

    platform::controls::Colour GetBackgroundColor();
    void SetBackgroundColor(platform::controls::Colour colour);
    int16_t Commit();
    void SetText(int16_t textId, BStr theText);
    std::string GetFileList();
    // Stock properties.
    platform::controls::Colour GetBackColor();
    void SetBackColor(platform::controls::Colour colour);
    int32_t GetReadyState();

    const platform::controls::DispatchTable& dispatchTable() const override;
    void* createWindow(void* parentWidget) override;

    // The panel's presenter; null until the host gives the control a window.
    pickers::FileSelectionPresenter* panel() { return presenter_.get(); }

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    // Creates the presenter and applies what the page set before the panel existed.
    void startPanel();

    std::unique_ptr<pickers::FileSelectionPresenter> presenter_;
    std::array<std::optional<std::string>, 3> pendingTexts_;
    std::optional<platform::controls::Colour> pendingBackground_;
    platform::controls::Colour backColor_{pickers::kDefaultBackColor};
    std::string lastFileList_;
    std::unique_ptr<pickers::PanelHandle> view_;  // declared last: goes before the presenter
};
