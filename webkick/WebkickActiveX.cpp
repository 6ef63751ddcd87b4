#include "webkick/WebkickActiveX.h"

#include <cstdio>
#include <cstdlib>

#include "platform/controls/control_module.h"
#include "platform/controls/dispatch.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace pc = platform::controls;
namespace reg = platform::registry;

namespace {

// The command that opens HTML documents.
constexpr const char* kHtmlOpenCommandKey = "htmlfile\\shell\\open\\command";

}  // namespace

const pc::ControlClassInfo CWebkickActiveXCtrl::kClassInfo{
    pc::guidLiteral("{06DCDC5F-430B-484B-85E4-EB5EFE6B87C7}"),
    "WebkickActiveX",
    "WEBKICKACTIVEX.WebkickActiveXCtrl.1",
    pc::guidLiteral("{EBB01D03-46E5-464C-AA26-2D35747D4300}"),
    "WEBKICKACTIVEXLib",
    1,
    0,
    pc::guidLiteral("{CFDA3A2D-9002-4DC2-B401-EF8C8F6B9D1A}"),
    "_DWebkickActiveX",
    pc::guidLiteral("{735D9A4B-C1D7-4EB5-854A-6CF0E666DDE9}"),
    "_DWebkickActiveXEvents",
    []() -> pc::Control* { return new CWebkickActiveXCtrl(); },
};

const pc::DispatchTable& CWebkickActiveXCtrl::dispatchTable() const {
    using C = CWebkickActiveXCtrl;
    static const pc::DispatchTable table = {
        pc::method(1, "StartBrowser", &C::StartBrowser),
    };
    return table;
}

void CWebkickActiveXCtrl::StartBrowser(BStr anUrl) {
    if (auto command = reg::getString(reg::Hive::ClassesRoot, kHtmlOpenCommandKey, "")) {
        // The command exactly as registered, a blank, the URL unchanged; "%1" is not replaced.
        platform::process::startProcess(*command + " " + anUrl.value_or(""));
    }
    // ExitProcess(0): what the page wrote so far still reaches its output, nothing else runs.
    std::fflush(nullptr);
    std::_Exit(0);
}

namespace {
const pc::ControlClassInfo kClasses[] = {CWebkickActiveXCtrl::kClassInfo};
}

QORDA_CONTROL_MODULE(kClasses)
