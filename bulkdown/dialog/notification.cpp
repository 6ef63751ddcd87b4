/*
 * Packs a DownloadNotification into the 12-byte block of notification.h and unpacks it again,
 * little-endian, with bytes 2 and 3 left zero. notifierFor wraps a NotificationSender in the run's
 * notify callback, so every callback encodes a block and sends it with data identifier 0.
 */
#include "bulkdown/dialog/notification.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace bulkdown {
namespace {

void put32(unsigned char* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    // Writes the lowest byte first, and the unsigned conversion keeps the bit pattern of negative
    // values.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

int32_t get32(const unsigned char* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

}  // namespace

NotificationBlock encodeNotification(const DownloadNotification& notification) {
    // Value-initialised, so bytes 2 and 3, which nothing writes, stay zero.
    NotificationBlock block{};
    const auto code = static_cast<uint16_t>(notification.code);
    block[0] = static_cast<unsigned char>(code);
    block[1] = static_cast<unsigned char>(code >> 8);
    put32(block.data() + 4, notification.received);
    put32(block.data() + 8, notification.total);
    return block;
}

std::optional<DownloadNotification> decodeNotification(uintptr_t dataId, const void* data, std::size_t size) {
    if (dataId != 0 || size != kNotificationSize || data == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    DownloadNotification notification;
    // The two bytes are joined as unsigned and then cast, so the sign comes back: bytes 0xFF 0xFF
    // decode as -1.
    notification.code = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    notification.received = get32(bytes + 4);
    notification.total = get32(bytes + 8);
    return notification;
}

std::function<void(int, int, int)> notifierFor(NotificationSender sender) {
    if (!sender) return {};
    return [sender = std::move(sender)](int code, int received, int total) {
        DownloadNotification notification;
        // Clamping keeps an out-of-range code from wrapping: 40000 becomes 32767 and -40000
        // becomes -32768.
        notification.code = static_cast<int16_t>(std::clamp(code, SHRT_MIN, SHRT_MAX));
        notification.received = received;
        notification.total = total;
        const NotificationBlock block = encodeNotification(notification);
        sender(0, block.data(), block.size());
    };
}

}  // namespace bulkdown
