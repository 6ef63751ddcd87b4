// Native messaging frames: a 4-byte length in the machine's byte order, then that many bytes of
// UTF-8 JSON. Both directions are limited to 1 MiB per message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

enum class FrameStatus {
    Frame,      // a whole frame was read
    End,        // end of input before the first byte of a frame: the browser closed the port
    Truncated,  // end of input inside a frame's length or body
    TooLong,    // the length is above kMaxMessageBytes (the body is not read)
};

// Reads up to `size` bytes into `buffer`; 0 at end of input (or on an error of the input).
using ByteReader = std::function<std::size_t(char* buffer, std::size_t size)>;

struct FrameRead {
    FrameStatus status = FrameStatus::End;
    std::string body;             // for Frame
    uint32_t declaredLength = 0;  // for TooLong and Truncated (when the length was read)
};

FrameRead readFrame(const ByteReader& read);

// The frame for a message (the caller keeps messages within kMaxMessageBytes).
std::string encodeFrame(std::string_view body);

}  // namespace bridge
