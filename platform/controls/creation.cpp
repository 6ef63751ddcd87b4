/*
 * Turns a ProgID or "clsid:" name into a live control. The CLSID is resolved through HKCR and the
 * module path read from InprocServer32; the safe-for-scripting category is checked only if asked
 * for. Each path is loaded once with dlopen, and the module's DllGetClassObject yields a factory
 * whose createInstance gives the control. Loaded handles stay in a mutex-guarded map until
 * unloadUnusedModules closes those whose DllCanUnloadNow answers S_OK.
 */
#include "platform/controls/creation.h"

#include <dlfcn.h>
#include <strings.h>

#include <map>
#include <mutex>

#include "platform/controls/class_factory.h"
#include "platform/controls/control_module.h"
#include "platform/controls/registration.h"
#include "platform/registry/registry.h"

namespace platform::controls {

namespace reg = platform::registry;

namespace {

struct LoadedModules {
    std::mutex lock;
    // Keyed by the path text exactly as the registry gives it.
    std::map<std::string, void*> byPath;
    std::string lastError;
};

LoadedModules& loadedModules() {
    static LoadedModules modules;
    return modules;
}

void* loadModule(const std::string& path) {
    LoadedModules& modules = loadedModules();
    std::lock_guard guard(modules.lock);
    // A path already in the map returns its handle without another dlopen, so each map entry is
    // opened once and closed once.
    if (auto it = modules.byPath.find(path); it != modules.byPath.end()) return it->second;
    // RTLD_LOCAL keeps each module's symbols, including its own moduleLockCount, out of the global
    // namespace so modules do not bind to one another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        // The path itself is kept when dlerror has no message, so lastModuleLoadError always names
        // something after a failure.
        modules.lastError = error ? error : path;
        return nullptr;
    }
    modules.byPath.emplace(path, handle);
    return handle;
}

}  // namespace

HRESULT classIdFromProgId(std::string_view progId, Guid& clsid) {
    if (progId.empty()) return CO_E_CLASSSTRING;
    auto text = reg::getString(reg::Hive::ClassesRoot, std::string(progId) + "\\CLSID", "");
    if (!text) return CO_E_CLASSSTRING;
    auto parsed = parseGuid(*text);
    if (!parsed) return CO_E_CLASSSTRING;
    clsid = *parsed;
    return S_OK;
}

HRESULT createControl(std::string_view name, ControlRef& control, const CreateOptions& options) {
    Guid clsid;
    // The prefix is compared without case, so "CLSID:{...}" works too; the rest goes to parseGuid.
    if (name.size() >= 6 && strncasecmp(name.data(), "clsid:", 6) == 0) {
        auto parsed = parseGuid(name.substr(6));
        if (!parsed) return CO_E_CLASSSTRING;
        clsid = *parsed;
    } else if (HRESULT h = classIdFromProgId(name, clsid); FAILED(h)) {
        return h;
    }
    return createControlByClassId(clsid, control, options);
}

HRESULT createControlByClassId(const Guid& clsid, ControlRef& control, const CreateOptions& options) {
    control = ControlRef();
    // The registry is read before the safety check and the load, so an unregistered class fails
    // with REGDB_E_CLASSNOTREG without touching any module.
    auto modulePath = reg::getString(reg::Hive::ClassesRoot, "CLSID\\" + formatGuid(clsid) + "\\InprocServer32", "");
    if (!modulePath || modulePath->empty()) return REGDB_E_CLASSNOTREG;
    if (options.requireSafeForScripting && !classImplementsCategory(clsid, CATID_SafeForScripting))
        return E_ACCESSDENIED;
    void* module = loadModule(*modulePath);
    if (!module) return HRESULT_MOD_NOT_FOUND;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;

    void* factoryObject = nullptr;
    HRESULT h = getClassObject(&clsid, &IID_IClassFactory, &factoryObject);
    if (FAILED(h)) return h;
    if (!factoryObject) return E_UNEXPECTED;
    auto* factory = static_cast<ClassFactory*>(factoryObject);
    void* object = nullptr;
    h = factory->createInstance(nullptr, IID_IDispatch, &object);
    // The factory is released straight away; the new control keeps the module locked through its
    // own count.
    factory->release();
    if (FAILED(h)) return h;
    if (!object) return E_UNEXPECTED;
    // ControlRef adopts the one reference createInstance handed out.
    control = ControlRef(static_cast<Control*>(object));
    return S_OK;
}

std::string lastModuleLoadError() {
    LoadedModules& modules = loadedModules();
    std::lock_guard guard(modules.lock);
    return modules.lastError;
}

void unloadUnusedModules() {
    LoadedModules& modules = loadedModules();
    std::lock_guard guard(modules.lock);
    for (auto it = modules.byPath.begin(); it != modules.byPath.end();) {
        auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(it->second, "DllCanUnloadNow"));
        // A module without DllCanUnloadNow is never unloaded.
        if (canUnload && canUnload() == S_OK) {
            dlclose(it->second);
            it = modules.byPath.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform::controls
