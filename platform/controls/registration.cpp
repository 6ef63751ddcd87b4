/*
 * Writes and removes the HKEY_CLASSES_ROOT entries of control classes, and implements the module
 * entry points on top of them. registerModule calls registerControlClass for each class in turn.
 * registerControlClass writes the class entries through one Writer and the type library and
 * interface entries through a second, so it can report which part failed. unregisterModule removes
 * each class's key trees and keeps going after a failure. getClassObject hands out a new
 * ClassFactory for a listed CLSID, and canUnloadNow answers from moduleLockCount().
 */
#include "platform/controls/registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "platform/controls/class_factory.h"
#include "platform/controls/control.h"
#include "platform/registry/registry.h"

namespace platform::controls {

namespace reg = platform::registry;

namespace {

constexpr reg::Hive kClassesRoot = reg::Hive::ClassesRoot;

// typeLibMajor 1 and typeLibMinor 0 give "1.0". The same text names the TypeLib version subkey and
// fills the Version values, so the three always agree.
std::string versionText(const ControlClassInfo& info) {
    return std::to_string(info.typeLibMajor) + "." + std::to_string(info.typeLibMinor);
}

std::string classDescription(const ControlClassInfo& info) { return std::string(info.className) + " Control"; }

// Keeps everything up to and including the last '/': "/opt/x/libctl.so" gives "/opt/x/". A path
// without '/' gives "".
std::string folderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Tries every write even after one has failed, and keeps ok false once any write fails, so the
// caller checks a single flag after a whole batch.
struct Writer {
    bool ok = true;
    void set(const std::string& key, std::string_view name, std::string_view text) {
        // The write stands before `&& ok` so that short-circuit evaluation never skips it once ok
        // is already false.
        ok = reg::setString(kClassesRoot, key, name, text) && ok;
    }
    void key(const std::string& key) { ok = reg::createKey(kClassesRoot, key) && ok; }
};

// Both proxy stub values name CLSID_PSDispatch. The TypeLib subkey points back at the library id
// and version that the caller registers under TypeLib.
void registerInterface(Writer& w, const Guid& iid, const char* name, const ControlClassInfo& info) {
    const std::string key = "Interface\\" + formatGuid(iid);
    w.set(key, "", name);
    w.set(key + "\\ProxyStubClsid32", "", formatGuid(CLSID_PSDispatch));
    w.set(key + "\\ProxyStubClsid", "", formatGuid(CLSID_PSDispatch));
    w.set(key + "\\TypeLib", "", formatGuid(info.typeLibId));
    w.set(key + "\\TypeLib", "Version", versionText(info));
}

}  // namespace

// The class entries are written and checked first: when any of them fails, SELFREG_E_CLASS is
// returned before the type library is touched. Entries already written are left in place.
HRESULT registerControlClass(const ControlClassInfo& info, std::string_view modulePath) {
    const std::string clsid = formatGuid(info.clsid);
    const std::string classKey = "CLSID\\" + clsid;

    Writer classes;
    classes.set(classKey, "", classDescription(info));
    classes.set(classKey + "\\InprocServer32", "", modulePath);
    classes.set(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    classes.set(classKey + "\\ProgID", "", info.progId);
    classes.set(classKey + "\\TypeLib", "", formatGuid(info.typeLibId));
    classes.set(classKey + "\\Version", "", versionText(info));
    classes.key(classKey + "\\Control");
    // The category descriptions under "409" are shared by every class and rewritten with the same
    // text each time. unregisterControlClass leaves them.
    classes.set(std::string("Component Categories\\") + formatGuid(CATID_SafeForScripting), "409",
                "Controls that are safely scriptable");
    classes.set(std::string("Component Categories\\") + formatGuid(CATID_SafeForInitializing), "409",
                "Controls safely initializable from persistent data");
    classes.key(classKey + "\\Implemented Categories\\" + formatGuid(CATID_SafeForScripting));
    classes.key(classKey + "\\Implemented Categories\\" + formatGuid(CATID_SafeForInitializing));
    // The ProgID key sits at the top of the hive and maps back to the CLSID, the reverse of the
    // class's ProgID subkey.
    classes.set(info.progId, "", classDescription(info));
    classes.set(std::string(info.progId) + "\\CLSID", "", clsid);
    if (!classes.ok) return SELFREG_E_CLASS;

    Writer typeLib;
    const std::string libKey = "TypeLib\\" + formatGuid(info.typeLibId) + "\\" + versionText(info);
    typeLib.set(libKey, "", info.typeLibName);
    typeLib.set(libKey + "\\0\\linux", "", modulePath);
    typeLib.set(libKey + "\\FLAGS", "", "0");
    typeLib.set(libKey + "\\HELPDIR", "", folderOf(modulePath));
    registerInterface(typeLib, info.dispatchIid, info.dispatchName, info);
    registerInterface(typeLib, info.eventsIid, info.eventsName, info);
    if (!typeLib.ok) return SELFREG_E_TYPELIB;
    return S_OK;
}

// A key is deleted only when it exists, so a missing key leaves ok true. A failed deletion sets ok
// false, but the remaining keys are still tried. The TypeLib key is removed without its version,
// so every registered version goes.
HRESULT unregisterControlClass(const ControlClassInfo& info) {
    bool ok = true;
    auto remove = [&](const std::string& key) {
        if (reg::keyExists(kClassesRoot, key)) ok = reg::deleteKeyTree(kClassesRoot, key) && ok;
    };
    remove("CLSID\\" + formatGuid(info.clsid));
    remove(info.progId);
    remove("TypeLib\\" + formatGuid(info.typeLibId));
    remove("Interface\\" + formatGuid(info.dispatchIid));
    remove("Interface\\" + formatGuid(info.eventsIid));
    return ok ? S_OK : SELFREG_E_CLASS;
}

bool classImplementsCategory(const Guid& clsid, const Guid& category) {
    return reg::keyExists(kClassesRoot,
                          "CLSID\\" + formatGuid(clsid) + "\\Implemented Categories\\" + formatGuid(category));
}

// dladdr finds the loaded object that contains address, and realpath turns its name into an
// absolute path. When realpath fails, the name dladdr reported is returned as it is. When dladdr
// finds nothing, the result is "".
std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

HRESULT registerModule(std::span<const ControlClassInfo> classes, std::string_view modulePath) {
    // An empty module path is refused before anything is written. Otherwise the first failing
    // class stops the loop, and the classes before it stay registered.
    if (modulePath.empty()) return SELFREG_E_CLASS;
    for (const ControlClassInfo& info : classes)
        if (HRESULT h = registerControlClass(info, modulePath); FAILED(h)) return h;
    return S_OK;
}

HRESULT unregisterModule(std::span<const ControlClassInfo> classes) {
    HRESULT result = S_OK;
    for (const ControlClassInfo& info : classes)
        if (HRESULT h = unregisterControlClass(info); FAILED(h)) result = h;
    return result;
}

// *object is cleared first, so every failure leaves it null. The first entry with a matching CLSID
// decides: any interface other than IClassFactory or IUnknown gives E_NOINTERFACE. A CLSID not in
// the list gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT getClassObject(std::span<const ControlClassInfo> classes, const Guid* clsid, const Guid* iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!clsid || !iid) return E_INVALIDARG;
    for (const ControlClassInfo& info : classes) {
        if (!(info.clsid == *clsid)) continue;
        if (!(*iid == IID_IClassFactory || *iid == IID_IUnknown)) return E_NOINTERFACE;
        auto* factory = new (std::nothrow) ClassFactory(info);
        if (!factory) return E_OUTOFMEMORY;
        *object = factory;
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT canUnloadNow() { return moduleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace platform::controls
