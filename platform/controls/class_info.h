// What a control module tells the control layer about each control class it serves: the
// identities that registration writes under HKEY_CLASSES_ROOT and the function that creates one.
#pragma once

#include <cstdint>

#include "platform/controls/guid.h"

namespace platform::controls {

class Control;

struct ControlClassInfo {
    Guid clsid;
    const char* className;  // "QordaBulkupActiveX"; the CLSID key's default is "<className> Control"
    const char* progId;     // "QORDABULKUPACTIVEX.QordaBulkupActiveXCtrl.1"
    Guid typeLibId;
    const char* typeLibName;  // "QORDABULKUPACTIVEXLib"
    uint16_t typeLibMajor;
    uint16_t typeLibMinor;
    Guid dispatchIid;
    const char* dispatchName;  // "_DQordaBulkupActiveX"
    Guid eventsIid;
    const char* eventsName;  // "_DQordaBulkupActiveXEvents"
    Control* (*create)();    // a new control with one reference
};

}  // namespace platform::controls
