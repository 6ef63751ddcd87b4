/*
 * Registers the folder picker as a control class, with its class, library and interface
 * identifiers, a factory, and a dispatch table that exposes GetSelectedFolder as method 1 and
 * ReadyState as a property. createWindow builds the presenter and the Qt view on its first call
 * only. GetSelectedFolder takes its answer from the presenter, which also stores it in the
 * registry.
 */
#include "pickers/dirpicker/Dirpicker.h"

#include "pickers/common/ole_colour.h"
#include "pickers/dirpicker/dirpicker_view.h"
#include "pickers/filesel/file_selection_presenter.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/registry/registry.h"

namespace pc = platform::controls;
namespace reg = platform::registry;

namespace {
// The standard ReadyState dispatch id; this control reports READYSTATE_COMPLETE at every call.
constexpr pc::DISPID DISPID_READYSTATE = -525;
constexpr int32_t READYSTATE_COMPLETE = 4;
}  // namespace

const pc::ControlClassInfo CDirpickerCtrl::kClassInfo{
    pc::guidLiteral("{A6371F74-9DB0-43CD-BCA6-5890E5E4A87D}"),
    "Dirpicker",
    "DIRPICKER.DirpickerCtrl.1",
    pc::guidLiteral("{33F2B0F9-AE79-4A49-AE82-FCD842DFD9FB}"),
    "DIRPICKERLib",
    1,
    0,
    pc::guidLiteral("{8654CB4F-22ED-4CAD-BE39-1769D22D4DD6}"),
    "_DDirpicker",
    pc::guidLiteral("{100DB5D8-47CB-4A9C-9EA2-CB890FE984F5}"),
    "_DDirpickerEvents",
    []() -> pc::Control* { return new CDirpickerCtrl(); },
};

CDirpickerCtrl::CDirpickerCtrl() = default;
CDirpickerCtrl::~CDirpickerCtrl() = default;

const pc::DispatchTable& CDirpickerCtrl::dispatchTable() const {
    using C = CDirpickerCtrl;
    // Built on first use and shared by every instance.
    static const pc::DispatchTable table = {
        pc::method(1, "GetSelectedFolder", &C::GetSelectedFolder),
        pc::propertyGet(DISPID_READYSTATE, "ReadyState", &C::GetReadyState),
    };
    return table;
}

std::string CDirpickerCtrl::GetSelectedFolder() {
    if (presenter_) return presenter_->takeSelectedFolder();
    // No panel, no selection: the empty folder is remembered as it would be with one.
    reg::setString(reg::Hive::CurrentUser, pickers::kPickerRegistryKey, pickers::kDirpickerLastPathValue, "");
    return {};
}

int32_t CDirpickerCtrl::GetReadyState() { return READYSTATE_COMPLETE; }

void* CDirpickerCtrl::createWindow(void* parentWidget) {
    // A later call returns the existing panel instead of building a second presenter and view.
    if (view_) return view_->widget();
    presenter_ = std::make_unique<pickers::DirpickerPresenter>(pickers::workstationDrives);
    // The tree and the remembered selection are in place before the view is created.
    presenter_->start();
    presenter_->setBackground(pickers::translateOleColour(pickers::kDefaultBackColor));
    view_ = pickers::createDirpickerView(*presenter_, parentWidget);
    // Null when no view could be made; the presenter is kept either way.
    return view_ ? view_->widget() : nullptr;
}

namespace {
const pc::ControlClassInfo kClasses[] = {CDirpickerCtrl::kClassInfo};
}

// Exports the module's one control class.
QORDA_CONTROL_MODULE(kClasses)
