// The four entry points of a control module, with C linkage:
//
//     static const platform::controls::ControlClassInfo kClasses[] = {...};
//     QORDA_CONTROL_MODULE(kClasses)
//
// DllRegisterServer writes every class's entries with this module's own path; DllGetClassObject
// hands out a ClassFactory (IID_IClassFactory); DllCanUnloadNow is S_OK when no control or factory
// of this module lives and no server lock is held. Build the module with qorda_add_control_module()
// so that it exports nothing else.
#pragma once

#include <span>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"
#include "platform/controls/hresult.h"
#include "platform/controls/registration.h"

#define QORDA_CONTROL_EXPORT extern "C" __attribute__((visibility("default")))

#define QORDA_CONTROL_MODULE(CLASSES)                                                                      \
    QORDA_CONTROL_EXPORT platform::controls::HRESULT DllRegisterServer() {                                 \
        return platform::controls::registerModule(                                                         \
            CLASSES, platform::controls::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
    }                                                                                                      \
    QORDA_CONTROL_EXPORT platform::controls::HRESULT DllUnregisterServer() {                               \
        return platform::controls::unregisterModule(CLASSES);                                              \
    }                                                                                                      \
    QORDA_CONTROL_EXPORT platform::controls::HRESULT DllGetClassObject(                                    \
        const platform::controls::Guid* clsid, const platform::controls::Guid* iid, void** object) {       \
        return platform::controls::getClassObject(CLASSES, clsid, iid, object);                            \
    }                                                                                                      \
    QORDA_CONTROL_EXPORT platform::controls::HRESULT DllCanUnloadNow() { return platform::controls::canUnloadNow(); }

namespace platform::controls {

// The entry points' types, for the code that loads a module.
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const Guid* clsid, const Guid* iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();

}  // namespace platform::controls
