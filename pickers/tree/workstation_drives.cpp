#include "pickers/tree/drives.h"

namespace pickers {

std::vector<Drive> workstationDrives() {
    return {Drive{"/", DriveKind::Fixed, ""}};
}

}  // namespace pickers
