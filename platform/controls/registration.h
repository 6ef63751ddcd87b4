// Self-registration of control classes under HKEY_CLASSES_ROOT, as an installer expects it:
//
//   CLSID\{clsid}                      @ "<className> Control"
//     InprocServer32                   @ module path, "ThreadingModel" "Apartment"
//     ProgID / TypeLib / Version       @ progid / {libid} / "1.0"
//     Control                          (marks an ActiveX control)
//     Implemented Categories\{CATID}   the two "safe" categories
//   <progid>                           @ "<className> Control";  <progid>\CLSID  @ {clsid}
//   TypeLib\{libid}\1.0                @ type library name; "0\linux" @ module path (the type
//                                      library lives in the module); FLAGS; HELPDIR
//   Interface\{iid}                    @ interface name; ProxyStubClsid32, TypeLib (dispatch and
//                                      event interfaces)
//   Component Categories\{CATID}       "409" the category's English description
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/controls/class_info.h"
#include "platform/controls/hresult.h"

namespace platform::controls {

// S_OK; SELFREG_E_CLASS when a class entry cannot be written, SELFREG_E_TYPELIB for the type
// library entries.
HRESULT registerControlClass(const ControlClassInfo& info, std::string_view modulePath);
// Removes the class's CLSID, ProgID, type library and interface keys (missing keys are not an
// error); the shared component category descriptions stay. SELFREG_E_CLASS when the hive cannot
// be written.
HRESULT unregisterControlClass(const ControlClassInfo& info);

// Whether HKCR records the class as implementing the component category.
bool classImplementsCategory(const Guid& clsid, const Guid& category);

// The file of the loaded module that contains `address` (dladdr).
std::string modulePathOf(const void* address);

// The bodies of the module entry points (see control_module.h).
HRESULT registerModule(std::span<const ControlClassInfo> classes, std::string_view modulePath);
HRESULT unregisterModule(std::span<const ControlClassInfo> classes);
HRESULT getClassObject(std::span<const ControlClassInfo> classes, const Guid* clsid, const Guid* iid, void** object);
HRESULT canUnloadNow();

}  // namespace platform::controls
