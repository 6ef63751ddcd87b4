// The lines a scripted page window acts on: the next line of QORDA_UI_SCRIPT, removed from the
// file (as the message boxes take their answers); nothing when there is no script or it is spent.
#pragma once

#include <optional>
#include <string>

namespace host {

std::optional<std::string> nextWindowScriptLine();

}  // namespace host
