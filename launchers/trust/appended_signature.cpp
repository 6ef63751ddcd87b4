/*
 * Finds and builds the signature trailer at the end of a program file. findAppendedSignature
 * checks the magic and the info block, then splits the file into signed content and the PKCS#7
 * bytes. signatureTrailer produces the matching info block and magic for a given length.
 */
#include "launchers/trust/appended_signature.h"

#include <algorithm>
#include <cstring>

namespace launchers::trust {

std::optional<AppendedSignature> findAppendedSignature(std::span<const unsigned char> file) {
    const size_t magic = kSignatureMagic.size();
    // The magic is 28 bytes, so any file under 40 bytes has no signature.
    if (file.size() < magic + kInfoBlockSize) return std::nullopt;
    if (std::memcmp(file.data() + file.size() - magic, kSignatureMagic.data(), magic) != 0) return std::nullopt;
    const unsigned char* info = file.data() + file.size() - magic - kInfoBlockSize;
    // algo, hash, id_type, signer_len, key_id_len, pad[3], be32 sig_len
    if (info[2] != kIdTypePkcs7) return std::nullopt;
    for (int i : {0, 1, 3, 4, 5, 6, 7})
        if (info[i] != 0) return std::nullopt;
    // sig_len is big-endian in bytes 8 to 11.
    const uint32_t length = (uint32_t{info[8]} << 24) | (uint32_t{info[9]} << 16) | (uint32_t{info[10]} << 8) |
                            info[11];
    const size_t available = file.size() - magic - kInfoBlockSize;
    // A length above the bytes before the info block is rejected, so contentLength cannot
    // underflow.
    if (length == 0 || length > available) return std::nullopt;
    AppendedSignature found;
    // For example a 1000-byte file with length 500: 960 bytes available, content [0, 460) and
    // PKCS#7 [460, 960).
    found.contentLength = available - length;
    found.pkcs7 = file.subspan(found.contentLength, length);
    return found;
}

// The info block comes first and the magic last, matching what findAppendedSignature expects.
std::vector<unsigned char> signatureTrailer(uint32_t pkcs7Length) {
    std::vector<unsigned char> trailer(kInfoBlockSize + kSignatureMagic.size(), 0);
    std::copy(kSignatureMagic.begin(), kSignatureMagic.end(), trailer.begin() + kInfoBlockSize);
    trailer[2] = kIdTypePkcs7;
    trailer[8] = static_cast<unsigned char>(pkcs7Length >> 24);
    trailer[9] = static_cast<unsigned char>(pkcs7Length >> 16);
    trailer[10] = static_cast<unsigned char>(pkcs7Length >> 8);
    trailer[11] = static_cast<unsigned char>(pkcs7Length);
    return trailer;
}

}  // namespace launchers::trust
