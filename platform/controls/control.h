// The base class of every control: reference counting, and the dispatch interface (names to
// dispids, invocation by dispid) served from the control's dispatch table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/controls/dispatch.h"
#include "platform/controls/hresult.h"
#include "platform/controls/variant.h"

namespace platform::controls {

class Control {
public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // IUnknown: a new control starts with one reference, owned by its creator.
    virtual uint32_t addRef();
    virtual uint32_t release();

    // IDispatch::GetIDsOfNames for one name, compared without regard to case.
    virtual HRESULT getIDsOfNames(std::string_view name, DISPID& id) const;
    // IDispatch::Invoke: flags are DISPATCH_ flags; arguments in call order (not reversed as
    // DISPPARAMS keeps them). Fewer or more arguments than the member takes: DISP_E_BADPARAMCOUNT;
    // an argument that does not convert: DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW; no member of that
    // dispid and kind: DISP_E_MEMBERNOTFOUND. No exception leaves a control: one becomes
    // DISP_E_EXCEPTION.
    virtual HRESULT invoke(DISPID id, uint16_t flags, const std::vector<Variant>& args, Variant* result);
    // Whether the table has a member of this dispid and kind.
    virtual bool hasMember(DISPID id, MemberKind kind) const;

    virtual const DispatchTable& dispatchTable() const = 0;

    // A control with a window (IOleObject's in-place activation, reduced to what a host needs):
    // builds its panel as a child of `parentWidget` (a QWidget*; the control layer knows nothing
    // of Qt) and returns the panel, which the host then places and sizes. Controls without a
    // window return nullptr.
    virtual void* createWindow(void* parentWidget);

protected:
    Control();
    virtual ~Control();

private:
    std::atomic<uint32_t> references_{1};
};

// Live objects and server locks of the module this code is linked into (each control module has
// its own copy: modules export only their four entry points). DllCanUnloadNow answers from it.
std::atomic<long>& moduleLockCount();

}  // namespace platform::controls
