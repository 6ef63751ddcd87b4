// The download run's report to the dialog: a synchronous message whose data identifier is 0 and
// whose 12-byte block holds (code, chunks received, total chunks), little-endian:
//   offset 0, 16-bit signed  code: 0 start, 1 progress, the run's negative final code
//   offset 2, 16 bits        not used (zero)
//   offset 4, 32-bit signed  chunks received so far (the sequence number)
//   offset 8, 32-bit signed  total chunks
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace bulkdown {

struct DownloadNotification {
    int16_t code = 0;
    int32_t received = 0;
    int32_t total = 0;
};

inline constexpr std::size_t kNotificationSize = 12;
using NotificationBlock = std::array<unsigned char, kNotificationSize>;

NotificationBlock encodeNotification(const DownloadNotification& notification);

// The notification a message carries; nothing unless its data identifier is 0 and its block is
// exactly 12 bytes.
std::optional<DownloadNotification> decodeNotification(uintptr_t dataId, const void* data, std::size_t size);

// Sends one message to the dialog and returns once the dialog has handled it (the run waits).
using NotificationSender = std::function<void(uintptr_t dataId, const void* data, std::size_t size)>;

// The run's notify callback (code, sequence number, total chunks) turned into messages for a
// window; codes outside 16 bits are clamped. Empty sender: an empty callback (silent mode).
std::function<void(int code, int received, int total)> notifierFor(NotificationSender sender);

}  // namespace bulkdown
