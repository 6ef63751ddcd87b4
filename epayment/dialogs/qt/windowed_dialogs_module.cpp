// Part of the control module: its signing requests show the dialogs as windows when a screen is
// there.
#include "epayment/dialogs/qt/signing_windows.h"

namespace {

const bool installed = [] {
    epayment::dialogs::qt::useWindowedSigningDialogs();
    return true;
}();

}  // namespace
