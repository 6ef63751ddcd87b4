/*
 * Encodes request bodies and decodes response bodies, both big-endian with u16 length prefixes.
 * RequestWriter starts writing after the kHeaderSize bytes left for the length header and keeps a
 * sticky overflow flag, so a caller can write every field and check overflowed() once at the end.
 * ResponseReader walks a body with a position that moves only when a whole field fits, and each
 * read reports success as a bool.
 */
#include "message.h"

#include <cstring>

namespace zephost {

// Once overflowed_ is set, every later write is skipped. The test subtracts from kBufferSize
// rather than adding to size_, so a huge length cannot wrap around and pass.
bool RequestWriter::room(size_t length) {
    if (overflowed_ || length > kBufferSize - size_) {
        overflowed_ = true;
        return false;
    }
    return true;
}

// Only the low 16 bits are written, high byte first; for example, 0x1234 becomes 0x12, 0x34.
void RequestWriter::u16(uint32_t value) {
    if (!room(2)) return;
    buffer_[size_++] = static_cast<unsigned char>(value >> 8);
    buffer_[size_++] = static_cast<unsigned char>(value);
}

void RequestWriter::byte(uint8_t value) {
    if (!room(1)) return;
    buffer_[size_++] = value;
}

void RequestWriter::bytes(const void* data, size_t length) {
    if (!room(length)) return;
    if (length > 0) std::memcpy(buffer_ + size_, data, length);
    size_ += length;
}

// The prefix counts the terminating NUL, so "ab" is written as 00 03 'a' 'b' 0. Null text is
// written as a bare 00 00 prefix.
void RequestWriter::text(const char* text) {
    if (!text) return u16(0);
    const size_t length = std::strlen(text) + 1;
    // A string of 65535 or more characters cannot fit a u16 prefix, so it marks the request as too
    // long.
    if (length > 0xFFFF) {
        overflowed_ = true;
        return;
    }
    u16(uint32_t(length));
    bytes(text, length);
}

void RequestWriter::blob(const ZepBlob* blob) {
    if (!blob) return u16(0);
    const uint16_t length = blob->length;
    const unsigned char* data = blob->data;
    if (length > 0 && !data) {  // a length without bytes cannot be sent
        overflowed_ = true;
        return;
    }
    u16(length);
    bytes(data, length);
}

// Null data sends an empty field; otherwise the field is n bytes with n as its prefix.
void RequestWriter::fixed(const unsigned char* data, size_t n) {
    if (!data) return u16(0);
    u16(uint32_t(n));
    bytes(data, n);
}

// Always a 2-byte field; -1 is sent as 00 02 FF FF.
void RequestWriter::number(int32_t value) {
    u16(2);
    u16(uint32_t(value) & 0xFFFF);
}

// When there is no room, the current offset is still returned but size_ does not advance. A caller
// must check overflowed() before writing through at().
size_t RequestWriter::reserve(size_t length) {
    const size_t offset = size_;
    if (room(length)) size_ += length;
    return offset;
}

// On failure neither data nor position_ changes, so a failed read leaves the reader where it was.
bool ResponseReader::take(size_t count, const unsigned char*& data) {
    if (count > length_ - position_) return false;
    data = body_ + position_;
    position_ += count;
    return true;
}

bool ResponseReader::field(const unsigned char*& data, uint16_t& length) {
    const unsigned char* prefix;
    if (!take(2, prefix)) return false;
    length = uint16_t(prefix[0] << 8 | prefix[1]);
    return take(length, data);
}

bool ResponseReader::skipField() {
    const unsigned char* data;
    uint16_t length;
    return field(data, length);
}

// Six bytes: a 2-byte prefix that is not checked, then four status bytes, high byte first. FF FF
// FF FF reads as -1.
bool ResponseReader::status(int32_t& value) {
    const unsigned char* p;
    if (!take(6, p)) return false;
    value = int32_t(uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5]);
    return true;
}

bool ResponseReader::number(uint16_t& value) {
    const unsigned char* p;
    if (!take(4, p)) return false;
    // Skips the 2-byte prefix and reads the next two bytes as a big-endian value.
    value = uint16_t(p[2] << 8 | p[3]);
    return true;
}

bool ResponseReader::byteField(uint8_t& value) {
    const unsigned char* p;
    if (!take(3, p)) return false;
    value = p[2];
    return true;
}

}  // namespace zephost
