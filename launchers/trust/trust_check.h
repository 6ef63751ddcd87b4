// The trust check run before a launcher starts a program: the program must carry a valid
// appended signature that chains to the local machine ROOT store (stage 1), and its signer, or one
// of the countersigners nested under it, must hold one of the pinned signing keys (stage 2).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launchers::trust {

// SHA-1 digests of signing keys' public key bits, 40 hexadecimal digits (any letter case).
using PinnedKeyDigests = std::span<const std::string_view>;

// Signer levels examined: the file's own signer and up to nine nested countersigners.
inline constexpr int kSignerLevels = 10;

// Stage 1: 0 when the signature is present, the content digest is right, the signer's signature
// verifies, its certificate may sign code and chains to the local machine ROOT store, and each
// countersignature on the walk of stage 2 verifies over its parent's signature and chains as
// well. Otherwise the TRUST_E_/CERT_E_ code (trust_codes.h).
int32_t verifySignature(const std::string& path);

// Stage 2's internal result: greater than 0 when a signer on the walk holds a pinned key; 0 when
// the walk ends without one (no countersignature left, repeated serial number, ten levels); a
// negative value tells where it stopped (-3 no signature, -4 no signer, -101 signer's certificate
// not in the signature, -200 digest failure).
int acceptedSigner(const std::string& path, PinnedKeyDigests pinned);

// WinVerifyFile: 0 when both stages pass, stage 1's code when it fails, otherwise 1.
int32_t verifyProgramFile(const std::string& path, PinnedKeyDigests pinned);

// The pinned form of a certificate's key: SHA-1 of its subject public key bits (without the
// algorithm identifier), 40 upper-case hexadecimal digits; empty when der is no certificate.
std::string publicKeyDigest(const std::vector<unsigned char>& certificateDer);

}  // namespace launchers::trust
