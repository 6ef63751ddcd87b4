// The counterparties export control: exports the MultiCash databases a page names (or the user
// picks on the fixed disks) into "Orvalis_Benef.xml" in the temporary folder and gives its path,
// and tells where the installed MultiCash product keeps its data.
#pragma once

#include <optional>
#include <string>

#include "platform/controls/class_info.h"
#include "platform/controls/control.h"
#include "platform/controls/variant.h"

using BStr = std::optional<std::string>;  // a BSTR argument; nullopt when the page passed none

// The properties of the control's form. The form is never shown: it only hosts the interface and
// the modal search form; pages may still read and set what a form-based control offers.
struct HiddenFormProperties {
    bool visible = true;
    bool autoScroll = false;
    bool autoSize = false;
    int32_t axBorderStyle = 0;  // 0 none, 1 single, 2 sunken, 3 raised
    std::string caption = "ExportQordaCounterparties";
    platform::controls::Colour color{0x8000000F};  // the system's button face colour
    std::string font = "Tahoma,8";                 // family and point size
    bool keyPreview = false;
    int32_t pixelsPerInch = 96;
    int32_t printScale = 1;  // 0 none, 1 proportional, 2 print to fit
    bool scaled = true;
    bool active = false;  // never: the form is not shown
    bool dropTarget = false;
    std::string helpFile;
    bool screenSnap = false;
    int32_t snapBuffer = 10;
    bool doubleBuffered = false;
    bool alignDisabled = false;
    int32_t visibleDockClientCount = 0;
    bool enabled = true;
};

class TExportQordaCounterparties : public platform::controls::Control {
public:
    // Dispids 217-219: property gets, the first two with an argument.
    std::string ExportCounterpartiesFromAnyDir(BStr language);
    std::string ExportCounterpartiesFromDir(BStr fromDir);
    std::string GetCurrentDBLocalisation();

    const platform::controls::DispatchTable& dispatchTable() const override;
    HiddenFormProperties& form() { return form_; }

    static const platform::controls::ControlClassInfo kClassInfo;

private:
    HiddenFormProperties form_;
};

// Registration values beyond the class's entries: "MiscStatus" (simple frame, acts like label) and
// the tool-box bitmap.
inline constexpr uint32_t kExportControlMiscStatus = 0x12000;
inline constexpr int kExportControlToolboxBitmap = 1;
