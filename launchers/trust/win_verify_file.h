// The launchers' trust check with the signing keys pinned at build time.
#pragma once

#include <cstdint>

namespace launchers {

// 0 when the program may be started; the stage 1 code (TRUST_E_/CERT_E_) or 1 otherwise.
int32_t WinVerifyFile(const char* path);

}  // namespace launchers
