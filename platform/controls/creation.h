// Creating controls the way a page's host does: by ProgID or by CLSID, through the registry
// entries that self-registration wrote, loading the module that "InprocServer32" names.
#pragma once

#include <string>
#include <string_view>

#include "platform/controls/control.h"
#include "platform/controls/guid.h"
#include "platform/controls/hresult.h"

namespace platform::controls {

// A counted reference to a control.
class ControlRef {
public:
    ControlRef() = default;
    // Takes over one reference.
    explicit ControlRef(Control* adopted) : control_(adopted) {}
    ControlRef(const ControlRef& other) : control_(other.control_) {
        if (control_) control_->addRef();
    }
    ControlRef(ControlRef&& other) noexcept : control_(other.control_) { other.control_ = nullptr; }
    ControlRef& operator=(ControlRef other) noexcept {
        std::swap(control_, other.control_);
        return *this;
    }
    ~ControlRef() {
        if (control_) control_->release();
    }

    Control* get() const { return control_; }
    Control* operator->() const { return control_; }
    explicit operator bool() const { return control_ != nullptr; }
    // Gives up the reference without releasing it.
    Control* detach() {
        Control* c = control_;
        control_ = nullptr;
        return c;
    }

private:
    Control* control_ = nullptr;
};

// CLSIDFromProgID: HKCR "<progid>\CLSID"; CO_E_CLASSSTRING when the ProgID is unknown.
HRESULT classIdFromProgId(std::string_view progId, Guid& clsid);

struct CreateOptions {
    // Refuse (E_ACCESSDENIED) a class not registered in the category "Controls that are safely
    // scriptable", as a browser does for pages.
    bool requireSafeForScripting = false;
};

// `name` is a ProgID or "clsid:{...}" (the form of an OBJECT tag's classid; braces optional).
// CO_E_CLASSSTRING (unknown ProgID or malformed CLSID), REGDB_E_CLASSNOTREG (no InprocServer32),
// 0x8007007E (module cannot be loaded), CO_E_ERRORINDLL (no DllGetClassObject), or what the module
// answers.
HRESULT createControl(std::string_view name, ControlRef& control, const CreateOptions& options = {});
HRESULT createControlByClassId(const Guid& clsid, ControlRef& control, const CreateOptions& options = {});

// The reason of the last failed module load (dlerror), for messages.
std::string lastModuleLoadError();

// CoFreeUnusedLibraries: unloads every loaded module whose DllCanUnloadNow answers S_OK.
void unloadUnusedModules();

}  // namespace platform::controls
