/*
 * Base of every control. It counts references and deletes the object at zero, and a module-wide
 * counter goes up for each live control. Dispatch looks members up in the control's table: invoke
 * picks a member by dispid and kind, converts the arguments to its parameter types, then calls it.
 */
#include "platform/controls/control.h"

#include <strings.h>

namespace platform::controls {

// A function-local static, so the counter exists before any control or factory is built, whatever
// the static initialisation order.
std::atomic<long>& moduleLockCount() {
    static std::atomic<long> count{0};
    return count;
}

Control::Control() { ++moduleLockCount(); }

Control::~Control() { --moduleLockCount(); }

uint32_t Control::addRef() { return ++references_; }

uint32_t Control::release() {
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT Control::getIDsOfNames(std::string_view name, DISPID& id) const {
    for (const DispatchMember& member : dispatchTable()) {
        // The lengths are compared first so that strncasecmp compares whole names: "Get" does not
        // match "GetStatus".
        if (member.name.size() == name.size() && strncasecmp(member.name.data(), name.data(), name.size()) == 0) {
            id = member.id;
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

bool Control::hasMember(DISPID id, MemberKind kind) const {
    for (const DispatchMember& member : dispatchTable())
        if (member.id == id && member.kind == kind) return true;
    return false;
}

void* Control::createWindow(void*) { return nullptr; }

HRESULT Control::invoke(DISPID id, uint16_t flags, const std::vector<Variant>& args, Variant* result) {
    const DispatchMember* found = nullptr;
    // A method call wins over a property get when the caller allows both (as script engines do).
    for (uint16_t kind : {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT}) {
        if (!(flags & kind)) continue;
        for (const DispatchMember& member : dispatchTable()) {
            if (member.id == id && static_cast<uint16_t>(member.kind) == kind) {
                found = &member;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return DISP_E_MEMBERNOTFOUND;
    // The argument count must match exactly; no parameter has a default.
    if (args.size() != found->parameters.size()) return DISP_E_BADPARAMCOUNT;
    std::vector<Variant> converted(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        if (HRESULT h = changeType(args[i], found->parameters[i], converted[i]); FAILED(h)) return h;
    try {
        Variant value = found->call(*this, converted);
        // result may be null when the caller ignores the return value; the value is then dropped.
        if (result) *result = std::move(value);
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

}  // namespace platform::controls
