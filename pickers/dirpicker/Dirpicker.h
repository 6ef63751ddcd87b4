// The folder selection control: the drive and folder tree filling the control's area; the page
// asks for the folder the user selected.
#pragma once

#include <memory>
#include <string>

#include "pickers/common/panel_handle.h"
#include "pickers/dirpicker/dirpicker_presenter.h"
#include "platform/controls/class_info.h"
#include "platform/controls/control.h"

class CDirpickerCtrl : public platform::controls::Control {
public:
    CDirpickerCtrl();
    ~CDirpickerCtrl() override;

    std::string GetSelectedFolder();
    int32_t GetReadyState();

    const platform::controls::DispatchTable& dispatchTable() const override;
    void* createWindow(void* parentWidget) override;

    pickers::DirpickerPresenter* panel() { return presenter_.get(); }

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    std::unique_ptr<pickers::DirpickerPresenter> presenter_;
    std::unique_ptr<pickers::PanelHandle> view_;  // declared last: goes before the presenter
};
