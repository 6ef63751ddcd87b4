// Field encodings of request and response bodies (big-endian, u16 length prefixes).
#pragma once

#include "context.h"

#include <cstddef>
#include <cstdint>

namespace zephost {

// Appends fields to the request buffer; any field that would not fit marks the request as
// too long instead of writing past the buffer.
class RequestWriter {
public:
    explicit RequestWriter(unsigned char* buffer) : buffer_(buffer) {}

    void u16(uint32_t value);
    void byte(uint8_t value);
    void bytes(const void* data, size_t length);
    void text(const char* text);                      // null: absent
    void blob(const ZepBlob* blob);                   // null: absent
    void fixed(const unsigned char* data, size_t n);  // null: absent
    void number(int32_t value);                       // low 16 bits
    size_t reserve(size_t length);                    // returns the offset of the space

    size_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }
    unsigned char* at(size_t offset) { return buffer_ + offset; }

private:
    bool room(size_t length);

    unsigned char* buffer_;
    size_t size_ = kHeaderSize;
    bool overflowed_ = false;
};

// Reads fields of a response body; every read checks that the field ends inside the body.
class ResponseReader {
public:
    ResponseReader(const unsigned char* body, size_t length) : body_(body), length_(length) {}

    // A length-prefixed field: its content and length.
    bool field(const unsigned char*& data, uint16_t& length);
    bool skipField();
    // u16 length (not examined) then a 32-bit signed status.
    bool status(int32_t& value);
    // u16 length (not examined) then a u16 value.
    bool number(uint16_t& value);
    // u16 length (not examined) then one byte.
    bool byteField(uint8_t& value);

    size_t position() const { return position_; }
    void seek(size_t position) { position_ = position; }

private:
    bool take(size_t count, const unsigned char*& data);

    const unsigned char* body_;
    size_t length_;
    size_t position_ = 0;
};

}  // namespace zephost
