/*
 * Runs a page script in a fresh duktape heap whose globals are print, sleep, ActiveXObject and
 * scriptArgs, plus a `page` object when a surface is given. new ActiveXObject creates a control
 * that must be safe for scripting and wraps it in a proxy. The proxy's target object holds the raw
 * control pointer and the name under hidden keys. The get and set traps look member names up as
 * dispids, convert arguments with toVariant, invoke the control and push the result with
 * pushVariant. The target's finaliser releases the control, so destroying the heap releases every
 * control still held. Button functions sit in a stash array and are called by index from the
 * surface's click callbacks.
 */
#include "host/page_host.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/creation.h"
#include "platform/controls/hresult.h"
#include "platform/controls/variant.h"

// Duktape reports errors by longjmp. Every C++ object with a destructor therefore lives in an
// inner scope that ends before duk_throw() or any call that may throw; the scopes below only use
// duktape calls that cannot throw (duk_get_*, duk_is_*, pushes of plain values).

namespace host {

namespace pc = platform::controls;

namespace {

// Hidden symbols cannot be named by a script's string keys. kControlKey holds the raw pointer that
// owns one reference, and kTargetKey ties each bound function back to the target, so the pointer
// is read afresh on every call.
constexpr const char* kControlKey = DUK_HIDDEN_SYMBOL("control");
constexpr const char* kNameKey = DUK_HIDDEN_SYMBOL("name");
constexpr const char* kTargetKey = DUK_HIDDEN_SYMBOL("target");
constexpr const char* kDispidKey = DUK_HIDDEN_SYMBOL("dispid");

// Pushes an Error carrying the HRESULT (left on the stack for duk_throw).
void pushHresultError(duk_context* ctx, const std::string& what, pc::HRESULT h) {
    std::string message = what + ": " + pc::describeHresult(h);
    char hex[16];
    // The cast prints a negative HRESULT as its unsigned bit pattern, eight digits with leading
    // zeros; sixteen bytes hold "0x", eight digits and the terminator.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(h));
    // The "%s" format keeps percent signs in a member name or module error from being read as
    // directives.
    duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", message.c_str());
    // Pushed as a signed int, so a failure code gives a negative `number`.
    duk_push_int(ctx, h);
    duk_put_prop_string(ctx, -2, "number");
    duk_push_string(ctx, hex);
    duk_put_prop_string(ctx, -2, "hresult");
}

// The control behind a proxy target (null once finalised).
pc::Control* controlOf(duk_context* ctx, duk_idx_t target) {
    duk_get_prop_string(ctx, target, kControlKey);
    auto* control = static_cast<pc::Control*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return control;
}

// Converts the value at idx; false for values no Variant holds.
bool toVariant(duk_context* ctx, duk_idx_t idx, pc::Variant& out) {
    // Null and undefined become an empty Variant, which a member sees as no value.
    if (duk_is_null_or_undefined(ctx, idx)) {
        out = pc::Variant();
    } else if (duk_is_boolean(ctx, idx)) {
        out = pc::Variant(static_cast<bool>(duk_get_boolean(ctx, idx)));
    } else if (duk_is_number(ctx, idx)) {
        double number = duk_get_number(ctx, idx);
        // Only whole numbers in the int32 range pass: 2147483647 converts, while 2147483648, 1.5,
        // NaN and Infinity make the caller report a type mismatch.
        if (!(std::isfinite(number) && number == std::floor(number) && number >= -2147483648.0 &&
              number <= 2147483647.0))
            return false;
        out = pc::Variant(static_cast<int32_t>(number));
    } else if (duk_is_string(ctx, idx) && !duk_is_symbol(ctx, idx)) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, idx, &length);
        out = pc::Variant(std::string(text, length));
    } else {
        return false;
    }
    return true;
}

// Short and Long both become plain numbers, and a colour becomes its unsigned rgb value.
void pushVariant(duk_context* ctx, const pc::Variant& value) {
    switch (value.type()) {
    case pc::VarType::Empty: duk_push_undefined(ctx); break;
    case pc::VarType::Bool: duk_push_boolean(ctx, value.asBool()); break;
    case pc::VarType::Short: duk_push_int(ctx, value.asShort()); break;
    case pc::VarType::Long: duk_push_int(ctx, value.asLong()); break;
    case pc::VarType::Colour: duk_push_uint(ctx, value.asColour().rgb); break;
    case pc::VarType::String: duk_push_lstring(ctx, value.asString().data(), value.asString().size()); break;
    }
}

// Invokes and leaves either the result (returns true) or an Error (returns false) on the stack.
bool invokeMember(duk_context* ctx, pc::Control* control, pc::DISPID dispid, uint16_t flags, const char* name,
                  duk_idx_t firstArg, duk_idx_t argCount) {
    if (!control) {
        duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s: the control has been released", name);
        return false;
    }
    pc::HRESULT h = pc::S_OK;
    duk_idx_t badArg = -1;
    {
        // Conversion stops at the first bad argument. badArg is 0-based, so a bad first argument
        // is reported as "argument 1".
        std::vector<pc::Variant> args(static_cast<size_t>(argCount));
        for (duk_idx_t i = 0; i < argCount && badArg < 0; ++i)
            if (!toVariant(ctx, firstArg + i, args[static_cast<size_t>(i)])) badArg = i;
        if (badArg < 0) {
            pc::Variant result;
            h = control->invoke(dispid, flags, args, &result);
            // The result is pushed only on success, so on failure the stack gains nothing until
            // pushHresultError below.
            if (pc::SUCCEEDED(h)) pushVariant(ctx, result);
        }
    }
    if (badArg >= 0) {
        pushHresultError(ctx,
                         std::string(name) + ": argument " + std::to_string(badArg + 1) +
                             " is not a boolean, a whole number, a string or null",
                         pc::DISP_E_TYPEMISMATCH);
        return false;
    }
    if (pc::FAILED(h)) {
        pushHresultError(ctx, name, h);
        return false;
    }
    return true;
}

// A method of one control, as handed out by the proxy's get trap; `this` is not used.
duk_ret_t callMethod(duk_context* ctx) {
    // Every value on the stack at entry is an argument. The function, then its target, dispid and
    // name are pushed above them, so -3 after the second push is the function again.
    duk_idx_t argCount = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    pc::Control* control = controlOf(ctx, -1);
    duk_get_prop_string(ctx, -2, kDispidKey);
    pc::DISPID dispid = duk_get_int(ctx, -1);
    duk_get_prop_string(ctx, -3, kNameKey);
    // The name string stays on the value stack while invokeMember runs, which keeps this pointer
    // valid.
    const char* name = duk_get_string(ctx, -1);
    // As script engines call a member: a method, or a property get that takes arguments.
    bool ok = invokeMember(ctx, control, dispid, pc::DISPATCH_METHOD | pc::DISPATCH_PROPERTYGET, name ? name : "?", 0,
                           argCount);
    return ok ? 1 : duk_throw(ctx);
}

// Whether the member is a property get that takes arguments: a page calls it like a method.
bool isPropertyGetWithArguments(const pc::Control& control, pc::DISPID dispid) {
    // A linear scan of the whole dispatch table; any PropertyGet entry with this dispid and at
    // least one parameter counts.
    for (const pc::DispatchMember& member : control.dispatchTable())
        if (member.id == dispid && member.kind == pc::MemberKind::PropertyGet && !member.parameters.empty())
            return true;
    return false;
}

// obj.invoke(dispid, args...)
duk_ret_t callByDispid(duk_context* ctx) {
    duk_idx_t argCount = duk_get_top(ctx);
    // duk_get_int truncates a fractional dispid, so invoke(3.7, ...) calls dispid 3.
    if (argCount < 1 || !duk_is_number(ctx, 0)) return duk_type_error(ctx, "invoke: the first argument is the dispid");
    pc::DISPID dispid = duk_get_int(ctx, 0);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    pc::Control* control = controlOf(ctx, -1);
    // The function and target are popped so the arguments stay at indexes 1 onward and the result
    // lands on top.
    duk_pop_2(ctx);
    char name[32];
    // Thirty-two bytes hold "invoke(" with any 32-bit int and ")".
    std::snprintf(name, sizeof name, "invoke(%d)", dispid);
    bool ok = invokeMember(ctx, control, dispid, pc::DISPATCH_METHOD, name, 1, argCount - 1);
    return ok ? 1 : duk_throw(ctx);
}

duk_ret_t objectToString(duk_context* ctx) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kTargetKey);
    duk_get_prop_string(ctx, -1, kNameKey);
    // The name is the string given to new ActiveXObject, stored on the target at construction.
    duk_push_sprintf(ctx, "[object ActiveXObject %s]", duk_get_string(ctx, -1));
    return 1;
}

// Pushes a function bound to the proxy target at targetIdx.
void pushBoundFunction(duk_context* ctx, duk_c_function fn, duk_idx_t nargs, duk_idx_t targetIdx) {
    // Normalised first because pushing the function shifts relative indexes; a -1 would otherwise
    // point at the new function.
    targetIdx = duk_normalize_index(ctx, targetIdx);
    duk_push_c_function(ctx, fn, nargs);
    duk_dup(ctx, targetIdx);
    duk_put_prop_string(ctx, -2, kTargetKey);
}

// get trap: (target, key, receiver)
duk_ret_t proxyGet(duk_context* ctx) {
    // Symbol and non-string keys give undefined instead of a lookup.
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return 0;
    const char* key = duk_get_string(ctx, 1);
    std::string_view name = key;
    // These names are answered before any lookup, so a control member called invoke, toString or
    // valueOf is reachable only through obj.invoke(dispid).
    if (name == "invoke") {
        pushBoundFunction(ctx, callByDispid, DUK_VARARGS, 0);
        return 1;
    }
    if (name == "toString" || name == "valueOf") {
        pushBoundFunction(ctx, objectToString, 0, 0);
        return 1;
    }
    // JSON.stringify and promise resolution probe these names; they get undefined rather than an
    // "Object doesn't support" error.
    if (name == "toJSON" || name == "then" || name == "constructor") return 0;

    pc::Control* control = controlOf(ctx, 0);
    if (!control) {
        duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s: the control has been released", key);
        return duk_throw(ctx);
    }
    pc::DISPID dispid = 0;
    pc::HRESULT h = control->getIDsOfNames(name, dispid);
    if (pc::FAILED(h)) {
        pushHresultError(ctx, std::string("Object doesn't support property or method '") + key + "'", h);
        return duk_throw(ctx);
    }
    // A function is handed out for a method, for a dispid with no plain get, or for a get that
    // needs arguments. Otherwise the get runs now: obj.Count returns its value, while obj.Item(2)
    // calls an indexed get through callMethod.
    if (control->hasMember(dispid, pc::MemberKind::Method) ||
        !control->hasMember(dispid, pc::MemberKind::PropertyGet) || isPropertyGetWithArguments(*control, dispid)) {
        // A fresh function is made on each access, carrying its dispid and name.
        pushBoundFunction(ctx, callMethod, DUK_VARARGS, 0);
        duk_push_int(ctx, dispid);
        duk_put_prop_string(ctx, -2, kDispidKey);
        duk_push_string(ctx, key);
        duk_put_prop_string(ctx, -2, kNameKey);
        return 1;
    }
    bool ok = invokeMember(ctx, control, dispid, pc::DISPATCH_PROPERTYGET, key, 0, 0);
    return ok ? 1 : duk_throw(ctx);
}

// set trap: (target, key, value, receiver)
duk_ret_t proxySet(duk_context* ctx) {
    // The trap's value is at index 2, hence firstArg 2 and one argument below. A released control
    // reports E_UNEXPECTED.
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return duk_type_error(ctx, "cannot set a symbol on a control");
    const char* key = duk_get_string(ctx, 1);
    pc::Control* control = controlOf(ctx, 0);
    pc::DISPID dispid = 0;
    pc::HRESULT h = control ? control->getIDsOfNames(key, dispid) : pc::E_UNEXPECTED;
    if (pc::FAILED(h)) {
        pushHresultError(ctx, std::string("Object doesn't support property '") + key + "'", h);
        return duk_throw(ctx);
    }
    if (!invokeMember(ctx, control, dispid, pc::DISPATCH_PROPERTYPUT, key, 2, 1)) return duk_throw(ctx);
    // Returning true makes the assignment succeed; a false return would throw a TypeError in
    // strict code.
    duk_push_true(ctx);
    return 1;
}

// Argument 0 is the proxy target. Clearing the pointer makes a repeat run and any later access see
// a released control, so the reference is released once.
duk_ret_t finaliseControl(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, kControlKey);
    auto* control = static_cast<pc::Control*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (control) {
        control->release();
        duk_push_pointer(ctx, nullptr);
        duk_put_prop_string(ctx, 0, kControlKey);
    }
    return 0;
}

// new ActiveXObject(name)
duk_ret_t constructActiveXObject(duk_context* ctx) {
    if (!duk_is_constructor_call(ctx)) return duk_type_error(ctx, "ActiveXObject must be called with new");
    if (!duk_is_string(ctx, 0))
        return duk_type_error(ctx, "ActiveXObject: the argument is a ProgID or \"clsid:{...}\"");
    const char* name = duk_get_string(ctx, 0);
    pc::Control* control = nullptr;
    pc::HRESULT h = pc::S_OK;
    {
        pc::ControlRef created;
        pc::CreateOptions options;
        options.requireSafeForScripting = true;
        h = pc::createControl(name, created, options);
        if (pc::SUCCEEDED(h)) {
            // detach moves the reference out of `created`, so its destructor does not release it;
            // the proxy target owns it from here.
            control = created.detach();
        } else {
            std::string what = std::string("Automation server can't create object \"") + name + "\"";
            // A missing module adds the loader's own error text to the message.
            if (h == pc::HRESULT_MOD_NOT_FOUND) what += " (" + pc::lastModuleLoadError() + ")";
            if (h == pc::E_ACCESSDENIED) what += " (the control is not marked safe for scripting)";
            pushHresultError(ctx, what, h);
        }
    }
    if (!control) return duk_throw(ctx);

    duk_push_object(ctx);  // the proxy target
    duk_push_pointer(ctx, control);
    duk_put_prop_string(ctx, -2, kControlKey);
    duk_push_string(ctx, name);
    duk_put_prop_string(ctx, -2, kNameKey);
    // Duktape passes finalisers the object and a heap-destruction flag, hence two arguments.
    duk_push_c_function(ctx, finaliseControl, 2);
    duk_set_finalizer(ctx, -2);

    // Only get and set are trapped; other operations such as `in` or delete act on the plain
    // target.
    duk_push_object(ctx);  // the handler
    duk_push_c_function(ctx, proxyGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, proxySet, 4);
    duk_put_prop_string(ctx, -2, "set");
    // duk_push_proxy consumes the target and handler and leaves the proxy. A constructor returning
    // an object replaces the default `this`.
    duk_push_proxy(ctx, 0);
    return 1;
}

duk_ret_t print(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    for (duk_idx_t i = 0; i < count; ++i) {
        duk_size_t length = 0;
        // The safe conversion turns any value, even one whose toString throws, into text without
        // throwing.
        const char* text = duk_safe_to_lstring(ctx, i, &length);
        if (i > 0) std::fputc(' ', stdout);
        std::fwrite(text, 1, length, stdout);
    }
    std::fputc('\n', stdout);
    // Flushed per line, so lines already printed are out even if fatal() later aborts the process.
    std::fflush(stdout);
    return 0;
}

// sleep(ms): the page waits, as a browser page would between timer callbacks (at most a minute
// per call, so that a page polling a status cannot hang on a wrong number).
duk_ret_t sleep(duk_context* ctx) {
    // NaN, zero and negative values return at once. Fractions are truncated, so sleep(0.5) waits 0
    // ms and sleep(1e9) waits 60 s.
    double ms = duk_to_number(ctx, 0);
    if (!(ms > 0)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(std::fmin(ms, 60000.0))));
    return 0;
}

// Duktape calls this for errors raised outside any protected call; no recovery is possible, so the
// process aborts.
void fatal(void*, const char* message) {
    std::fprintf(stderr, "qorda-page: fatal script engine error: %s\n", message ? message : "?");
    std::fflush(stderr);
    std::abort();
}

// The uncaught error at the stack top as text: its stack trace when it has one.
std::string errorText(duk_context* ctx) {
    // A thrown non-Error such as throw "x" yields just its string form.
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "stack");
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return text;
    }
    return duk_safe_to_string(ctx, -1);
}

// The window side of a page with a window, reached from the page's functions through the stash.
constexpr const char* kWindowPageKey = DUK_HIDDEN_SYMBOL("windowPage");
constexpr const char* kButtonsKey = DUK_HIDDEN_SYMBOL("buttons");

// Lives on runPage's stack, and its pointer in the stash is valid until the heap is destroyed.
// failed and error keep only the first uncaught error from a button function.
struct WindowPage {
    duk_context* ctx = nullptr;
    PageSurface* surface = nullptr;
    bool failed = false;
    std::string error;
};

// The key is set only by installPage, and the page.* functions that call this exist only then.
WindowPage* windowPageOf(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kWindowPageKey);
    auto* page = static_cast<WindowPage*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return page;
}

// page.place(control, x, y, width, height)
duk_ret_t pagePlace(duk_context* ctx) {
    pc::Control* control = nullptr;
    if (duk_is_object(ctx, 0)) {
        // A hidden key is read from the proxy's target, past the traps.
        duk_get_prop_string(ctx, 0, kControlKey);
        control = static_cast<pc::Control*>(duk_get_pointer(ctx, -1));
        duk_pop(ctx);
    }
    // A non-control object and a released control both end here.
    if (!control) return duk_type_error(ctx, "page.place: the first argument is a control made by new ActiveXObject");
    // duk_require_int throws a TypeError when any geometry argument is not a number.
    const int x = duk_require_int(ctx, 1), y = duk_require_int(ctx, 2);
    const int width = duk_require_int(ctx, 3), height = duk_require_int(ctx, 4);
    WindowPage* page = windowPageOf(ctx);
    bool placed = false;
    {
        std::string error = page->surface->place(*control, x, y, width, height);
        placed = error.empty();
        if (!placed) duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "page.place: %s", error.c_str());
    }
    return placed ? 0 : duk_throw(ctx);
}

void pressButton(WindowPage* page, duk_uarridx_t index) {
    duk_context* ctx = page->ctx;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kButtonsKey);
    duk_get_prop_index(ctx, -1, index);
    // The function runs under duk_pcall, so a throw cannot unwind through Qt. Only the first
    // failure is kept, and it closes the page.
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS && !page->failed) {
        page->failed = true;
        page->error = errorText(ctx);
        page->surface->close();
    }
    // Pops the call's result or error, the buttons array and the stash.
    duk_pop_3(ctx);
}

// page.button(text, function)
duk_ret_t pageButton(duk_context* ctx) {
    const char* text = duk_require_string(ctx, 0);
    duk_require_function(ctx, 1);
    WindowPage* page = windowPageOf(ctx);
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kButtonsKey);
    // The index is the array's current length, so buttons are numbered 0, 1, 2 in order of
    // creation. The function stored there stays reachable through the stash.
    const auto index = static_cast<duk_uarridx_t>(duk_get_length(ctx, -1));
    duk_dup(ctx, 1);
    duk_put_prop_index(ctx, -2, index);
    duk_pop_2(ctx);
    page->surface->addButton(text, [page, index] { pressButton(page, index); });
    return 0;
}

// page.close()
duk_ret_t pageClose(duk_context* ctx) {
    // If called during the top level, runPage skips the event loop entirely.
    windowPageOf(ctx)->surface->close();
    return 0;
}

void installPage(duk_context* ctx, WindowPage* page) {
    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, page);
    duk_put_prop_string(ctx, -2, kWindowPageKey);
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, kButtonsKey);
    duk_pop(ctx);

    duk_push_global_object(ctx);
    duk_push_object(ctx);
    duk_push_c_function(ctx, pagePlace, 5);
    duk_put_prop_string(ctx, -2, "place");
    duk_push_c_function(ctx, pageButton, 2);
    duk_put_prop_string(ctx, -2, "button");
    duk_push_c_function(ctx, pageClose, 0);
    duk_put_prop_string(ctx, -2, "close");
    duk_put_prop_string(ctx, -2, "page");
    duk_pop(ctx);
}

}  // namespace

PageResult runPage(const std::string& source, const std::string& name, const std::vector<std::string>& scriptArgs,
                   PageSurface* surface) {
    PageResult result;
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatal);
    if (!ctx) {
        result.exitStatus = 1;
        result.error = "cannot create the script engine";
        return result;
    }
    duk_push_global_object(ctx);
    duk_push_c_function(ctx, print, DUK_VARARGS);
    duk_put_prop_string(ctx, -2, "print");
    duk_push_c_function(ctx, sleep, 1);
    duk_put_prop_string(ctx, -2, "sleep");
    duk_push_c_function(ctx, constructActiveXObject, 1);
    duk_put_prop_string(ctx, -2, "ActiveXObject");
    // An empty argument list still yields an empty scriptArgs array.
    duk_idx_t array = duk_push_array(ctx);
    for (size_t i = 0; i < scriptArgs.size(); ++i) {
        duk_push_lstring(ctx, scriptArgs[i].data(), scriptArgs[i].size());
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
    duk_put_prop_string(ctx, -2, "scriptArgs");
    duk_pop(ctx);

    WindowPage windowPage;
    windowPage.ctx = ctx;
    windowPage.surface = surface;
    if (surface) installPage(ctx, &windowPage);

    duk_push_lstring(ctx, source.data(), source.size());
    duk_push_string(ctx, name.c_str());
    // Both failure paths leave the error on top and success leaves the result, so exactly one
    // value is popped below.
    if (duk_pcompile(ctx, DUK_COMPILE_EVAL) != 0 || duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        result.exitStatus = 1;
        result.error = errorText(ctx);
    }
    duk_pop(ctx);
    if (surface) {
        // The loop runs only when the top level succeeded and did not call page.close().
        if (result.exitStatus == 0 && !surface->closed()) surface->run();
        // A button's error replaces the result even though the top level finished.
        if (windowPage.failed) {
            result.exitStatus = 1;
            result.error = windowPage.error;
        }
        // The surface drops its own control references while the heap still holds the proxies'
        // ones.
        surface->finish();
    }
    // Finalisers release every control the page still holds; then unused modules go.
    duk_destroy_heap(ctx);
    platform::controls::unloadUnusedModules();
    return result;
}

}  // namespace host
