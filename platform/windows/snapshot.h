// Pictures of windows for documentation and visual review (QORDA_UI_SNAPSHOTS=DIR).
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace platform::windows {

// Writes DIR/<name>-<n>.png, n the first number from 1 not yet taken, when QORDA_UI_SNAPSHOTS is
// set. The path written, or nothing (no folder set, or the picture could not be written).
std::optional<std::string> writeSnapshot(QWidget& window, std::string_view name);

}  // namespace platform::windows
