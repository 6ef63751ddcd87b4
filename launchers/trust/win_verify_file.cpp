/*
 * Gives the trust check a C-string entry point that uses the key digests pinned at build time.
 */
#include "launchers/trust/win_verify_file.h"

#include <string_view>

#include "launchers/trust/trust_check.h"
#include "pinned_key_digests.h"  // generated: kPinnedSignerKeyDigests

namespace launchers {

int32_t WinVerifyFile(const char* path) {
    // Building std::string from null is undefined behaviour, so a null path is passed on as an
    // empty one, which stage 1 then cannot open.
    if (!path) return trust::verifyProgramFile(std::string(), trust::kPinnedSignerKeyDigests);
    return trust::verifyProgramFile(path, trust::kPinnedSignerKeyDigests);
}

}  // namespace launchers
