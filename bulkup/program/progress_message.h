// The worker's progress message to the window: a 12-byte block of three little-endian 32-bit
// fields (status, next chunk, total chunks). The status is a 16-bit signed value in the low half of
// its field; the window reads only that half.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace bulkup {

// Status codes of the progress message and of the worker's result.
inline constexpr int kStatusStarted = 0;
inline constexpr int kStatusRunning = 1;
inline constexpr int kStatusFailed = -1;
inline constexpr int kStatusComplete = -2;
inline constexpr int kStatusAborted = -3;
inline constexpr int kStatusPackageFailed = -5;
inline constexpr int kStatusFileMissing = -6;
inline constexpr int kStatusNoAuthenticationResult = -80;
// -20 and below: the authentication service refused the token with code n: -(n + 20).

inline constexpr std::size_t kProgressMessageSize = 12;

struct ProgressMessage {
    int16_t status = 0;
    int32_t nextChunk = 0;
    int32_t totalChunks = 0;
};

std::array<unsigned char, kProgressMessageSize> encodeProgress(int status, int nextChunk, int totalChunks);
// Nothing unless the block has exactly 12 bytes.
std::optional<ProgressMessage> decodeProgress(const unsigned char* data, std::size_t size);

}  // namespace bulkup
