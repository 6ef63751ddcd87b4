/*
 * Shows a reader's message in a modal box with no title and one OK button.
 */
#include "counterparties/export_messages.h"

#include "platform/ui/ui.h"

namespace counterparties {

void ShowMessage(std::string_view text) { platform::ui::messageBox("", text, platform::ui::MB_OK); }

}  // namespace counterparties
