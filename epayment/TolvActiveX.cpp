/*
 * Defines the signing control and registers it with the control module. kClassInfo carries the
 * identifiers and a factory, dispatchTable maps scripting names to the getter, setter and signing
 * method, and a module-level object loads and unloads shared state. Each signing call builds fresh
 * dialogs and hands the message to signEPayment.
 */
#include "epayment/TolvActiveX.h"

#include "epayment/control_module.h"
#include "epayment/signing_dialogs.h"
#include "epayment/signing_flow.h"
#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"

namespace pc = platform::controls;

const pc::ControlClassInfo CTolvActiveXCtrl::kClassInfo{
    pc::guidLiteral("{AD88E4C8-CC80-4661-AA64-808D64826519}"),
    "TolvActiveX",
    "TOLVACTIVEX.TolvActiveXCtrl.1",
    pc::guidLiteral("{90C5F906-172D-4F39-BF7C-000685EBD259}"),
    "TOLVACTIVEXLib",
    1,
    0,
    pc::guidLiteral("{196D5B5C-C9F2-459F-89DE-B9B56D07F0B9}"),
    "_DTolvActiveX",
    pc::guidLiteral("{11A81414-2042-4144-9157-A7EA0E730401}"),
    "_DTolvActiveXEvents",
    []() -> pc::Control* { return new CTolvActiveXCtrl(); },
};

std::string CTolvActiveXCtrl::GetTolvSignedReply() { return reply_; }

// Accepted and ignored: the page cannot set the reply.
void CTolvActiveXCtrl::SetTolvSignedReply(std::optional<std::string>) {}

// A missing argument is passed on as an empty string. Only a zero result replaces reply_, so after
// a failed call the reply of the last successful request stays readable.
int32_t CTolvActiveXCtrl::TolvSignEPayment(std::optional<std::string> ptzEPayment) {
    auto dialogs = epayment::makeSigningDialogs();
    std::string reply;
    const int code = epayment::signEPayment(ptzEPayment ? *ptzEPayment : std::string(), *dialogs, reply);
    if (code == 0) reply_ = std::move(reply);
    return code;
}

const pc::DispatchTable& CTolvActiveXCtrl::dispatchTable() const {
    using C = CTolvActiveXCtrl;
    // The property getter and setter share dispatch id 1 and the method uses 2. The ids and names
    // together form what scripts call.
    static const pc::DispatchTable table = {
        pc::propertyGet(1, "TolvSignedReply", &C::GetTolvSignedReply),
        pc::propertyPut(1, "TolvSignedReply", &C::SetTolvSignedReply),
        pc::method(2, "TolvSignEPayment", &C::TolvSignEPayment),
    };
    return table;
}

namespace {

// The module object: sets up the log configuration and the shared state when the module loads.
struct CTolvActiveXApp {
    // Runs during static initialization of the module, and its counterpart runs during static
    // destruction.
    CTolvActiveXApp() { epayment::loadControlModule(); }
    ~CTolvActiveXApp() { epayment::unloadControlModule(); }
} theApp;

const pc::ControlClassInfo kClasses[] = {CTolvActiveXCtrl::kClassInfo};

}  // namespace

QORDA_CONTROL_MODULE(kClasses)
