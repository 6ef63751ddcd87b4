// Chain verification errors as CryptoAPI reports them: the CERT_E_/TRUST_E_ code of an OpenSSL
// verification error (X509_V_ERR_*).
#pragma once

#include <cstdint>
#include <optional>

namespace platform::certstore {

// 0 for a verified chain; nothing for an error without a code of its own, which the caller
// reports with the code of its own check (a failed trust check, a failed chain).
std::optional<uint32_t> chainErrorCode(int verifyError);

}  // namespace platform::certstore
