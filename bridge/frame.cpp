/*
 * Reads and writes native messaging frames. readFrame pulls a 4-byte length and then the body
 * through a ByteReader, and tells a clean end, a truncated frame and an over-limit length apart.
 * encodeFrame writes the same layout in reverse.
 */
#include "bridge/frame.h"

#include <cstring>

namespace bridge {

namespace {

// Reads exactly `size` bytes unless input ends; the number read.
std::size_t readFully(const ByteReader& read, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t n = read(buffer + done, size - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace

FrameRead readFrame(const ByteReader& read) {
    FrameRead frame;
    char header[4];
    std::size_t got = readFully(read, header, sizeof header);
    // Zero header bytes is the port closing between frames; one to three bytes is a frame cut
    // short.
    if (got == 0) {
        frame.status = FrameStatus::End;
        return frame;
    }
    if (got < sizeof header) {
        frame.status = FrameStatus::Truncated;
        return frame;
    }
    uint32_t length = 0;
    // memcpy takes the length in the machine's own byte order, the same order encodeFrame writes.
    std::memcpy(&length, header, sizeof length);
    frame.declaredLength = length;
    // Checked before resize, so an oversized declared length allocates nothing.
    if (length > kMaxMessageBytes) {
        frame.status = FrameStatus::TooLong;
        return frame;
    }
    frame.body.resize(length);
    if (readFully(read, frame.body.data(), length) < length) {
        // A partial body is discarded; only declaredLength tells what was expected.
        frame.body.clear();
        frame.status = FrameStatus::Truncated;
        return frame;
    }
    frame.status = FrameStatus::Frame;
    return frame;
}

std::string encodeFrame(std::string_view body) {
    const auto length = static_cast<uint32_t>(body.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    frame.append(body);
    return frame;
}

}  // namespace bridge
