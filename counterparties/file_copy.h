// Copies the exported XML file to the place the user chose.
#pragma once

#include <string>

namespace counterparties {

// Copies `from` to `to`, replacing a file of that name. The copy is written to a new file in the
// folder of `to`, written through to the disk and renamed over `to`, so that a failure (a full
// disk) leaves neither a truncated file nor a damaged earlier one. A replaced file's permissions
// are kept. Gives 0, or the system error number of the failure.
int CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace counterparties
