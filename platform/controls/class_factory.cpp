/*
 * Hands out controls of one registered class. Each factory counts its own references and holds a
 * module lock for as long as it lives, so DllCanUnloadNow stays false. createInstance checks the
 * request, then delegates to the class's create function.
 */
#include "platform/controls/class_factory.h"

#include <new>

namespace platform::controls {

// The lock taken here is dropped in the destructor, which release runs when the count reaches
// zero.
ClassFactory::ClassFactory(const ControlClassInfo& info) : info_(info) { ++moduleLockCount(); }

ClassFactory::~ClassFactory() { --moduleLockCount(); }

uint32_t ClassFactory::addRef() { return ++references_; }

uint32_t ClassFactory::release() {
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT ClassFactory::createInstance(const void* outer, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused before anything is built, so a refused call creates no control.
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == info_.dispatchIid)) return E_NOINTERFACE;
    Control* control = nullptr;
    try {
        control = info_.create();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // A create function that returns null is reported as out of memory.
    if (!control) return E_OUTOFMEMORY;
    *object = control;
    return S_OK;
}

HRESULT ClassFactory::lockServer(bool lock) {
    if (lock) ++moduleLockCount();
    else --moduleLockCount();
    return S_OK;
}

}  // namespace platform::controls
