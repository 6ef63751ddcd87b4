/*
 * Answers one page's decoded requests against the controls it holds. Session::answer runs perform
 * and turns either its result or its failure into the answer text. perform checks the origin
 * against the allowed list and the bound origin, then handles echo, create and release itself and
 * sends invoke, get and put to call. call resolves the member by name and kind, checks the
 * argument count and each argument's type, and invokes it. Controls live in controls_ under
 * handles taken from nextHandle_, and the ControlWindows, when present, hear of each one after
 * creation and before release.
 */
#include "bridge/session.h"

namespace bridge {

namespace pc = platform::controls;
using nlohmann::json;

namespace {

// HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)
constexpr pc::HRESULT kInvalidHandle = pc::hr(0x80070006);

// Wording for error messages only; the return after the switch covers a value outside the three
// listed kinds.
const char* kindName(pc::MemberKind kind) {
    switch (kind) {
    case pc::MemberKind::Method: return "a method";
    case pc::MemberKind::PropertyGet: return "a readable property";
    case pc::MemberKind::PropertyPut: return "a writable property";
    }
    return "a member";
}

}  // namespace

// Both paths repeat the request's id, so the extension can match the answer even when the request
// failed.
std::string Session::answer(const Request& request) {
    json result;
    Failure failure;
    if (perform(request, result, failure)) return resultAnswer(request.id, result);
    return errorAnswer(request.id, failure);
}

bool Session::perform(const Request& request, json& result, Failure& failure) {
    // The normalised origin is compared against the list and the bound origin, but messages quote
    // the origin as the request gave it.
    const std::string origin = normaliseOrigin(request.origin);
    if (!allowed_.allows(origin)) {
        failure = {pc::E_ACCESSDENIED, "the origin \"" + request.origin + "\" may not use the controls"};
        return false;
    }
    // Only an origin that passed the allowed check can bind the session, and once bound it never
    // changes for the session's lifetime.
    if (boundOrigin_.empty()) boundOrigin_ = origin;
    if (origin != boundOrigin_) {
        failure = {pc::E_ACCESSDENIED,
                   "this host serves the page of " + boundOrigin_ + ", not \"" + request.origin + "\""};
        return false;
    }

    switch (request.op) {
    // Echo returns the value unchanged and touches no control; it still has to pass both origin
    // checks.
    case Operation::Echo: result = request.value; return true;
    case Operation::Create: {
        pc::ControlRef control;
        pc::CreateOptions options;
        // Only controls marked safe for scripting may be created; a refusal comes back as
        // E_ACCESSDENIED, which gets an extra note in the message below.
        options.requireSafeForScripting = true;
        pc::HRESULT h = pc::createControl(request.progId, control, options);
        if (pc::FAILED(h)) {
            std::string message = "cannot create \"" + request.progId + "\": " + pc::describeHresult(h);
            if (h == pc::E_ACCESSDENIED) message += " (the control is not marked safe for scripting)";
            if (h == pc::HRESULT_MOD_NOT_FOUND) message += " (" + pc::lastModuleLoadError() + ")";
            failure = {h, message};
            return false;
        }
        // Handles start at 1 and only grow, so a released handle is never given out again within
        // the session.
        const int64_t handle = nextHandle_++;
        // The reference is taken before control is moved into the map; the window is then opened
        // on the object the map now owns.
        pc::Control& created = *control.get();
        controls_.emplace(handle, std::move(control));
        if (windows_) windows_->opened(handle, created, boundOrigin_);
        result = {{"type", "object"}, {"handle", handle}};
        return true;
    }
    case Operation::Release: {
        if (controls_.count(request.handle) == 0) {
            failure = {kInvalidHandle, "no control has the handle " + std::to_string(request.handle)};
            return false;
        }
        // The window hears of the release while the control still exists, before the map drops the
        // reference.
        if (windows_) windows_->releasing(request.handle);
        controls_.erase(request.handle);
        // A successful release answers with the empty typed value.
        result = typedValue(pc::Variant());
        return true;
    }
    case Operation::Invoke:
    case Operation::Get:
    case Operation::Put: return call(request, result, failure);
    }
    // Reached only for an op outside the enum; failure keeps its defaults, E_FAIL with an empty
    // message.
    return false;
}

bool Session::call(const Request& request, json& result, Failure& failure) {
    auto found = controls_.find(request.handle);
    if (found == controls_.end()) {
        failure = {kInvalidHandle, "no control has the handle " + std::to_string(request.handle)};
        return false;
    }
    pc::Control& control = *found->second.get();
    // Invoke, get and put map to Method, PropertyGet and PropertyPut, so a name that exists under
    // another kind is refused below with DISP_E_MEMBERNOTFOUND.
    const pc::MemberKind kind = request.op == Operation::Invoke ? pc::MemberKind::Method
                                : request.op == Operation::Get  ? pc::MemberKind::PropertyGet
                                                                : pc::MemberKind::PropertyPut;
    pc::DISPID dispid = 0;
    if (pc::HRESULT h = control.getIDsOfNames(request.name, dispid); pc::FAILED(h)) {
        failure = {h, "the control has no member \"" + request.name + "\""};
        return false;
    }
    const pc::DispatchMember* member = nullptr;
    // A readable and a writable property can share one dispid, so the entry must match on kind as
    // well as id; if several match, the last one wins.
    for (const pc::DispatchMember& candidate : control.dispatchTable())
        if (candidate.id == dispid && candidate.kind == kind) member = &candidate;
    if (!member) {
        failure = {pc::DISP_E_MEMBERNOTFOUND, "\"" + request.name + "\" is not " + kindName(kind) + " of the control"};
        return false;
    }
    // The count must match exactly, with no optional or default parameters: a member with 2
    // parameters called with 1 argument fails with DISP_E_BADPARAMCOUNT.
    if (request.arguments.size() != member->parameters.size()) {
        failure = {pc::DISP_E_BADPARAMCOUNT, member->name + " takes " + std::to_string(member->parameters.size()) +
                                                 " argument(s), not " + std::to_string(request.arguments.size())};
        return false;
    }
    std::vector<pc::Variant> arguments(request.arguments.size());
    // Arguments are converted in order and the first failure stops the call, reported 1-based: a
    // bad first argument reads "argument 1 is ...".
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string problem;
        pc::HRESULT h = argumentToVariant(request.arguments[i], member->parameters[i], arguments[i], problem);
        if (pc::FAILED(h)) {
            failure = {h, member->name + ": argument " + std::to_string(i + 1) + " is " + problem};
            return false;
        }
    }
    pc::Variant value;
    // The member kind's underlying value is passed as the call's flags argument.
    pc::HRESULT h = control.invoke(dispid, static_cast<uint16_t>(kind), arguments, &value);
    if (pc::FAILED(h)) {
        failure = {h, member->name + ": " + pc::describeHresult(h)};
        return false;
    }
    result = typedValue(value);
    return true;
}

void Session::releaseAll() {
    // With no controls held this returns early, so no windows are told and no modules are
    // unloaded.
    if (controls_.empty()) return;
    if (windows_)
        for (const auto& held : controls_) windows_->releasing(held.first);
    controls_.clear();
    // Modules are unloaded only after every reference in the map has been dropped; the destructor
    // also ends up here.
    pc::unloadUnusedModules();
}

}  // namespace bridge
