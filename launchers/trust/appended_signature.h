// The program signature: appended to the file in the format of signed kernel modules,
//
//   [signed bytes][PKCS#7 SignedData, DER][info block, 12 bytes]["~Module signature appended~\n"]
//
// where the info block is { algo, hash, id_type = 2 (PKCS#7), signer_len, key_id_len, pad[3],
// be32 sig_len } with every field but id_type and sig_len zero. The SignedData is detached: its
// content is the bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace launchers::trust {

inline constexpr std::string_view kSignatureMagic = "~Module signature appended~\n";
inline constexpr size_t kInfoBlockSize = 12;
inline constexpr uint8_t kIdTypePkcs7 = 2;

struct AppendedSignature {
    size_t contentLength = 0;              // the signed bytes: file[0, contentLength)
    std::span<const unsigned char> pkcs7;  // within the file's bytes
};

// Nothing when the file does not end in the magic or its info block is not a well-formed PKCS#7
// block that fits in the file.
std::optional<AppendedSignature> findAppendedSignature(std::span<const unsigned char> file);

// The info block and magic that follow a SignedData of this length.
std::vector<unsigned char> signatureTrailer(uint32_t pkcs7Length);

}  // namespace launchers::trust
