/*
 * Builds the data folder path from an installation folder kept in the machine-wide registry. It
 * returns nothing when that value is absent or empty.
 */
#include "counterparties/multicash_directory.h"

#include "counterparties/database_files.h"
#include "platform/registry/registry.h"

namespace counterparties {

std::optional<std::string> GetMultiCashDataDirectory() {
    namespace reg = platform::registry;
    std::optional<std::string> base = reg::getString(reg::Hive::LocalMachine, kMultiCashBaseKey, "");
    if (!base || base->empty()) return std::nullopt;
    return WithTrailingSeparator(*base) + "MCCWIN/DAT";
}

}  // namespace counterparties
