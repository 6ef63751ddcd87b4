// Our artwork for the file picker's four buttons: one or two arrow heads pointing down (add to the
// picks) or up (take away from them).
#pragma once

#include <QIcon>

namespace pickers {

QIcon arrowIcon(int heads, bool down);

}  // namespace pickers
