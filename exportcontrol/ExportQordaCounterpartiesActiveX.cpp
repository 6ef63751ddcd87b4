/*
 * Implements a scriptable control class and its DLL entry points. The class info holds the
 * identifiers and names used for registration, plus a factory that creates a new control. The
 * dispatch table is built once. It maps dispids either to get and put members over the hidden
 * form's fields or to three method-backed gets that forward to the counterparties functions and
 * return an empty string when they give nothing. Registration first registers the classes through
 * the platform helpers, then adds the MiscStatus and tool-box bitmap keys under the class's CLSID.
 */
#include "exportcontrol/ExportQordaCounterpartiesActiveX.h"

#include "counterparties/export_counterparties.h"
#include "counterparties/multicash_directory.h"
#include "exportcontrol/folder_search_window.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/registry/registry.h"

namespace pc = platform::controls;
namespace reg = platform::registry;

// Each call of the factory lambda creates a fresh control.
const pc::ControlClassInfo TExportQordaCounterparties::kClassInfo{
    pc::guidLiteral("{EBFA7273-224B-4432-82CE-B1294F0D0960}"),
    "ExportQordaCounterparties",
    "ExportQordaCounterpartiesActiveX.ExportQordaCounterparties",
    pc::guidLiteral("{813AFBF3-E5C1-4E36-AC8C-1D1CB95A2445}"),
    "ExportQordaCounterpartiesActiveX",
    1,
    0,
    pc::guidLiteral("{201E302A-F891-43DB-99D4-26E5B38D7774}"),
    "IExportQordaCounterparties",
    pc::guidLiteral("{5ACDA232-CABA-4862-B1F5-75F6985DBD96}"),
    "IExportQordaCounterpartiesEvents",
    []() -> pc::Control* { return new TExportQordaCounterparties(); },
};

namespace {

using C = TExportQordaCounterparties;
using F = HiddenFormProperties;

// Any field type other than bool, int32_t and Colour is announced as a string, which covers the
// std::string fields.
template <class T>
constexpr pc::VarType varTypeOf() {
    if constexpr (std::is_same_v<T, bool>) return pc::VarType::Bool;
    else if constexpr (std::is_same_v<T, int32_t>) return pc::VarType::Long;
    else if constexpr (std::is_same_v<T, pc::Colour>) return pc::VarType::Colour;
    else return pc::VarType::String;
}

// An empty variant gives an empty string for string fields. The other types take the variant's own
// conversion.
template <class T>
T fromVariant(const pc::Variant& value) {
    if constexpr (std::is_same_v<T, bool>) return value.asBool();
    else if constexpr (std::is_same_v<T, int32_t>) return value.asLong();
    else if constexpr (std::is_same_v<T, pc::Colour>) return value.asColour();
    else return value.isEmpty() ? std::string() : value.asString();
}

// A property of the hidden form: a get, and a put unless read-only.
template <auto Field>
void addProperty(pc::DispatchTable& table, pc::DISPID id, const char* name, bool writable = true) {
    using T = std::remove_cvref_t<decltype(std::declval<F&>().*Field)>;
    // The get and the put share the dispid and the name, and differ only in kind.
    pc::DispatchMember get;
    get.id = id;
    get.name = name;
    get.kind = pc::MemberKind::PropertyGet;
    get.result = varTypeOf<T>();
    // The lambdas capture nothing, since Field is a template argument, so each property gets its
    // own function. The control is cast to this class.
    get.call = [](pc::Control& control, const std::vector<pc::Variant>&) {
        return pc::Variant(static_cast<C&>(control).form().*Field);
    };
    table.push_back(std::move(get));
    if (!writable) return;
    pc::DispatchMember put;
    put.id = id;
    put.name = name;
    put.kind = pc::MemberKind::PropertyPut;
    put.parameters = {varTypeOf<T>()};
    put.call = [](pc::Control& control, const std::vector<pc::Variant>& args) {
        static_cast<C&>(control).form().*Field = fromVariant<T>(args[0]);
        return pc::Variant();
    };
    table.push_back(std::move(put));
}

}  // namespace

const pc::DispatchTable& TExportQordaCounterparties::dispatchTable() const {
    // Built on first use as a function-local static, so every control shares one table.
    static const pc::DispatchTable table = [] {
        pc::DispatchTable t;
        addProperty<&F::visible>(t, 201, "Visible");
        addProperty<&F::autoScroll>(t, 202, "AutoScroll");
        addProperty<&F::autoSize>(t, 203, "AutoSize");
        addProperty<&F::axBorderStyle>(t, 204, "AxBorderStyle");
        addProperty<&F::caption>(t, -518, "Caption");
        addProperty<&F::color>(t, -501, "Color");
        addProperty<&F::font>(t, -512, "Font");
        addProperty<&F::keyPreview>(t, 205, "KeyPreview");
        addProperty<&F::pixelsPerInch>(t, 206, "PixelsPerInch");
        addProperty<&F::printScale>(t, 207, "PrintScale");
        addProperty<&F::scaled>(t, 208, "Scaled");
        // Active, AlignDisabled and VisibleDockClientCount get no put, so pages can only read
        // them.
        addProperty<&F::active>(t, 209, "Active", false);
        addProperty<&F::dropTarget>(t, 210, "DropTarget");
        addProperty<&F::helpFile>(t, 211, "HelpFile");
        addProperty<&F::screenSnap>(t, 212, "ScreenSnap");
        addProperty<&F::snapBuffer>(t, 213, "SnapBuffer");
        addProperty<&F::doubleBuffered>(t, 214, "DoubleBuffered");
        addProperty<&F::alignDisabled>(t, 215, "AlignDisabled", false);
        addProperty<&F::visibleDockClientCount>(t, 216, "VisibleDockClientCount", false);
        // Method-backed members are gets only, and the platform helper binds the member function.
        t.push_back(pc::propertyGet(217, "ExportCounterpartiesFromAnyDir", &C::ExportCounterpartiesFromAnyDir));
        t.push_back(pc::propertyGet(218, "ExportCounterpartiesFromDir", &C::ExportCounterpartiesFromDir));
        t.push_back(pc::propertyGet(219, "GetCurrentDBLocalisation", &C::GetCurrentDBLocalisation));
        addProperty<&F::enabled>(t, -514, "Enabled");
        return t;
    }();
    return table;
}

std::string TExportQordaCounterparties::ExportCounterpartiesFromAnyDir(BStr language) {
    // An absent language argument becomes an empty code.
    const std::string code = language.value_or("");
    // The folder search runs only if ExportFromAnyDir calls the lambda. A failed export gives the
    // page an empty string.
    return counterparties::ExportFromAnyDir([&] { return exportcontrol::SelectDatabaseFolders(code); }).value_or("");
}

std::string TExportQordaCounterparties::ExportCounterpartiesFromDir(BStr fromDir) {
    return counterparties::ExportFromDir(fromDir.value_or("")).value_or("");
}

std::string TExportQordaCounterparties::GetCurrentDBLocalisation() {
    return counterparties::GetMultiCashDataDirectory().value_or("");
}

namespace {

// The single class list shared by registration, unregistration and the class object lookup.
const pc::ControlClassInfo kClasses[] = {TExportQordaCounterparties::kClassInfo};

// Each setString is written before `&& ok`, so every key is still attempted after a failure, and
// the result reports whether any of them failed.
pc::HRESULT registerExtras(const std::string& modulePath) {
    const std::string key = "CLSID\\" + pc::formatGuid(TExportQordaCounterparties::kClassInfo.clsid);
    bool ok = reg::setString(reg::Hive::ClassesRoot, key + "\\MiscStatus", "", "0");
    ok = reg::setString(reg::Hive::ClassesRoot, key + "\\MiscStatus\\1", "",
                        std::to_string(kExportControlMiscStatus)) &&
         ok;
    ok = reg::setString(reg::Hive::ClassesRoot, key + "\\ToolboxBitmap32", "",
                        modulePath + ", " + std::to_string(kExportControlToolboxBitmap)) &&
         ok;
    return ok ? pc::S_OK : pc::SELFREG_E_CLASS;
}

}  // namespace

QORDA_CONTROL_EXPORT pc::HRESULT DllRegisterServer() {
    // The path of the module holding this function, which becomes the first part of the tool-box
    // bitmap value.
    const std::string path = pc::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    // The extra keys are written only once the class registration has succeeded.
    if (pc::HRESULT h = pc::registerModule(kClasses, path); pc::FAILED(h)) return h;
    return registerExtras(path);
}

// Removes the class entries only, and the extra keys are not touched here.
QORDA_CONTROL_EXPORT pc::HRESULT DllUnregisterServer() { return pc::unregisterModule(kClasses); }

// Looks up the requested class in the same list that registration uses.
QORDA_CONTROL_EXPORT pc::HRESULT DllGetClassObject(const pc::Guid* clsid, const pc::Guid* iid, void** object) {
    return pc::getClassObject(kClasses, clsid, iid, object);
}

// The answer comes entirely from the platform helper.
QORDA_CONTROL_EXPORT pc::HRESULT DllCanUnloadNow() { return pc::canUnloadNow(); }
